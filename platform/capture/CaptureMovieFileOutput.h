#pragma once

// Records a session's pictures and sound into a QuickTime movie: H.264 (our movie writer, real-time
// settings) and AAC sound, joined into one file when the take ends. Encoding runs on a queue of the
// output and the microphone's encoder thread; the capture threads only hand pictures over (at most a
// few wait; more are dropped). The recording delegate is called on the output's queue, never on the
// main thread.
//
// A take that is stopped, or whose camera stops delivering, still ends with a usable movie when any
// picture was written; the error then says so under CaptureRecordingSuccessfullyFinishedKey. A take
// that produced no movie leaves no file.

#include "platform/capture/CaptureSession.h"

#include <QUrl>

#include <memory>
#include <mutex>

class CaptureMovieFileOutput;

class CaptureFileOutputRecordingDelegate {
public:
  virtual ~CaptureFileOutputRecordingDelegate() = default;
  // Whether the take must start with a sample-accurate first frame (we start at the next picture).
  virtual bool captureOutputShouldProvideSampleAccurateRecordingStart(CaptureMovieFileOutput *) {
    return false;
  }
  virtual void captureOutputDidStartRecording(CaptureMovieFileOutput *, const QUrl &) {}
  virtual void captureOutputDidPauseRecording(CaptureMovieFileOutput *, const QUrl &) {}
  virtual void captureOutputDidResumeRecording(CaptureMovieFileOutput *, const QUrl &) {}
  virtual void captureOutputWillFinishRecording(CaptureMovieFileOutput *, const QUrl &, const Error &) {}
  virtual void captureOutputDidFinishRecording(CaptureMovieFileOutput *output, const QUrl &url,
                                               const Error &error) = 0;
};

class CaptureMovieFileOutput : public CaptureOutput,
                               public std::enable_shared_from_this<CaptureMovieFileOutput> {
public:
  CaptureMovieFileOutput();
  ~CaptureMovieFileOutput() override;
  CaptureMovieFileOutput(const CaptureMovieFileOutput &) = delete;
  CaptureMovieFileOutput &operator=(const CaptureMovieFileOutput &) = delete;

  // Starts a take into `url` (a file that must not exist; extension "mov"). Main thread. When the
  // output already records, the delegate is told at once that this take failed.
  void startRecordingToOutputFileURL(const QUrl &url, CaptureFileOutputRecordingDelegate *delegate);
  // Ends the take; the file is finished on the output's queue and the delegate told. Main thread.
  void stopRecording();
  // From the start of a take until its file is finished and its delegate has been told.
  bool isRecording() const;
  // Pictures and sound are still being taken (not yet stopped).
  bool isCapturing() const;
  QUrl outputFileURL() const;
  // Seconds since the take's first picture.
  double recordedDuration() const;
  // Drops the delegate of the take in progress: it hears nothing more. Main thread; when it returns,
  // no call to the old delegate is running.
  void clearRecordingDelegate();

  QList<CaptureConnection> connections() const override;

protected:
  void receiveVideo(const CaptureVideoFrame &frame) override;
  void receiveAudio(const float *samples, int frames, int sampleRate, int channels, double hostTime) override;
  void inputsChanged(bool hasVideo, bool hasAudio) override;
  void videoSourceFailed(const Error &error) override;

private:
  struct Take;
  struct Levels;
  void finishTake(const std::shared_ptr<Take> &take, const Error &reason);

  mutable std::mutex _mutex;
  std::shared_ptr<Take> _take;
  bool _hasVideo = false;
  bool _hasAudio = false;
  std::unique_ptr<Levels> _levels;
  std::shared_ptr<class DispatchQueue> _queue;
};
