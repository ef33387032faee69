#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A short sound from a file or a bundle resource, played on the default audio output. didFinish is
// called exactly once per play(): with true after the sound played to its end, false when it was
// stopped or could not be played (no audio device, unreadable file); never from inside play().
class Sound : public QObject {
  Q_OBJECT
public:
  explicit Sound(const QString &filePath, QObject *parent = nullptr);
  ~Sound() override;

  // The bundle's sound resource `name` (tried with the types "aiff", "mp3", "wav"), or nullptr.
  static std::unique_ptr<Sound> soundNamed(const QString &name, QObject *parent = nullptr);

  QString filePath() const { return _filePath; }
  QString name() const { return _name; }
  void setName(const QString &name) { _name = name; }
  double volume() const { return _volume; }
  void setVolume(double volume) { _volume = volume; }

  // Starts playing; false when already playing. The result of the attempt arrives through didFinish.
  bool play();
  void stop();
  bool isPlaying() const;
  // The duration in seconds: 0 until the first play() has read the file, and for a file that holds no
  // readable sound.
  double duration() const;

  void setDidFinish(std::function<void(Sound *sound, bool finishedPlaying)> handler) {
    _didFinish = std::move(handler);
  }

Q_SIGNALS:
  void didFinishPlaying(bool finishedPlaying);

private:
  struct Private;
  void finish(bool finishedPlaying);
  void finishOnceHeard();

  QString _filePath;
  QString _name;
  double _volume = 1.0;
  std::function<void(Sound *, bool)> _didFinish;
  std::unique_ptr<Private> d;
};
