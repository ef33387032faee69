// Camera and microphone permission: the chain of requests, where and when the answer arrives, and
// the alerts for a refusal.
#include "library/BRVMediaAuth.h"

#include "platform/capture/CaptureDevice.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedPresenter.h"
#include "tests/support/QuietApplication.h"

#include <QHash>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Answers with fixed statuses; undecided types are answered from another thread, as a system
// prompt's answer arrives.
class FakeAuthority : public BRVMediaAuth::Authority {
public:
  // The log entry is made before the lookup, so statusAsked shows in order which types the chain
  // reached and where it stopped. A type without an entry in statuses counts as Authorized, which
  // is why a case only has to list the types that differ.
  int authorizationStatusForMediaType(const QString &type) override {
    statusAsked << type;
    return statuses.value(type, int(MediaAuthorizationStatus::Authorized));
  }
  void requestAccessForMediaType(const QString &type, std::function<void(bool)> answer) override {
    prompted << type;
    // The grant is read here, on the caller's thread, and goes into the lambda by value together
    // with the answer. The detached thread therefore never touches the fake's members, which a
    // test may replace or destroy while the thread is still running. A type without an entry in
    // grants is granted.
    const bool granted = grants.value(type, true);
    std::thread([answer, granted] { answer(granted); }).detach();
  }
  QHash<QString, int> statuses;
  QHash<QString, bool> grants;
  QStringList statusAsked;
  QStringList prompted;
};

// What the callback in request() last reported. Calls is counted rather than set as a flag, so
// that a chain answering twice shows up as 2.
struct Answer {
  int calls = 0;
  bool granted = false;
  QString refused;
  bool onMainThread = false;
};

class MediaAuthTest : public ::testing::Test {
protected:
  void SetUp() override { BRVMediaAuth::setAuthority(&authority); }
  // The authority is installed as a pointer to a member of the fixture, so it has to be taken out
  // here, before the fixture and the fake with it are destroyed.
  void TearDown() override { BRVMediaAuth::setAuthority(nullptr); }

  void request(const QStringList &types) {
    // The callback writes through this, so a test whose answer arrives later must wait for it
    // before it ends; otherwise the write would go to a destroyed fixture.
    BRVMediaAuth::requestAuthorizationForMediaTypes(types, [this](bool granted, const QString &refused) {
      ++answer.calls;
      answer.granted = granted;
      answer.refused = refused;
      answer.onMainThread = Dispatch::isMainThread();
    });
  }

  FakeAuthority authority;
  Answer answer;
};

TEST_F(MediaAuthTest, DecidedStatusesAnswerBeforeTheRequestReturns) {
  const int notDetermined = int(MediaAuthorizationStatus::NotDetermined);
  struct Case {
    const char *name;
    QHash<QString, int> statuses;
    QStringList types;
    bool granted;
    QString refused;
    QStringList statusAsked;
  };
  const int denied = int(MediaAuthorizationStatus::Denied);
  const int restricted = int(MediaAuthorizationStatus::Restricted);
  // No row reaches a prompt. In "camera denied" the microphone is NotDetermined on purpose: had
  // the chain gone on, both statusAsked and prompted would show it. In "unknown status" the camera
  // has no entry, so it passes as Authorized and the 7 is met at the second type.
  const Case cases[] = {
      {"empty list", {}, {}, true, {}, {}},
      {"both authorised", {}, {MediaTypeVideo, MediaTypeAudio}, true, {}, {MediaTypeVideo, MediaTypeAudio}},
      // The microphone is never asked after the camera was refused.
      {"camera denied",
       {{MediaTypeVideo, denied}, {MediaTypeAudio, notDetermined}},
       {MediaTypeVideo, MediaTypeAudio},
       false,
       MediaTypeVideo,
       {MediaTypeVideo}},
      {"camera restricted",
       {{MediaTypeVideo, restricted}},
       {MediaTypeVideo, MediaTypeAudio},
       false,
       MediaTypeVideo,
       {MediaTypeVideo}},
      // A status this code does not know still answers, as a refusal.
      {"unknown status",
       {{MediaTypeAudio, 7}},
       {MediaTypeVideo, MediaTypeAudio},
       false,
       MediaTypeAudio,
       {MediaTypeVideo, MediaTypeAudio}},
  };
  for (const Case &c : cases) {
    // Assigning a fresh fake empties its logs and tables but keeps its address, so the pointer
    // installed in SetUp stays valid and needs no second setAuthority.
    authority = FakeAuthority();
    authority.statuses = c.statuses;
    answer = Answer();
    const QStringList types = c.types;
    request(types);
    // No event loop has run since request(), so a count of 1 here proves that the answer came from
    // inside the call itself.
    EXPECT_EQ(answer.calls, 1) << c.name;
    EXPECT_EQ(answer.granted, c.granted) << c.name;
    EXPECT_EQ(answer.refused, c.refused) << c.name;
    EXPECT_TRUE(answer.onMainThread) << c.name;
    EXPECT_EQ(authority.statusAsked, c.statusAsked) << c.name;
    EXPECT_TRUE(authority.prompted.isEmpty()) << c.name;
    EXPECT_EQ(types, c.types) << c.name; // the caller's list is left alone
  }
}

TEST_F(MediaAuthTest, AnAnsweredPromptArrivesLaterOnTheMainThread) {
  // The camera has no entry in grants, so its prompt is answered yes and the chain moves on to the
  // microphone. That one is already Denied, so it ends the chain without a prompt of its own and
  // becomes the refused type.
  authority.statuses = {{MediaTypeVideo, int(MediaAuthorizationStatus::NotDetermined)},
                        {MediaTypeAudio, int(MediaAuthorizationStatus::Denied)}};
  request({MediaTypeVideo, MediaTypeAudio});
  // The fake may already have answered on its thread by now, but the main thread's event loop has
  // not run yet, so nothing may have been delivered.
  EXPECT_EQ(answer.calls, 0);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.calls > 0; }, 10000));
  // The loop runs on for a moment after the first answer, so that a second delivery would be
  // counted before calls is compared with 1.
  Dispatch::runEventLoopFor(20);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.granted);
  EXPECT_EQ(answer.refused, MediaTypeAudio);
  EXPECT_TRUE(answer.onMainThread);
  EXPECT_EQ(authority.prompted, QStringList{MediaTypeVideo});
}

TEST_F(MediaAuthTest, ASinglePromptRefusedAnswersNo) {
  authority.statuses = {{MediaTypeAudio, int(MediaAuthorizationStatus::NotDetermined)}};
  authority.grants = {{MediaTypeAudio, false}};
  int calls = 0;
  // It starts as true, the opposite of the expected result, so only the callback can make the
  // check below pass.
  bool granted = true;
  BRVMediaAuth::requestAuthorizationForMediaType(MediaTypeAudio, [&](bool g) {
    ++calls;
    granted = g;
  });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return calls > 0; }, 10000));
  EXPECT_FALSE(granted);
}

TEST(MediaAuthDeviceRightsTest, OnlyDevicesThatAllRefuseUsCountAsDenied) {
  struct Case {
    CaptureNodeProbe probe;
    MediaAuthorizationStatus status;
  };
  // The numbers are nodes, opened and refused. Denied takes a refusal from every node: with {2, 0,
  // 2} both refuse, while {1, 0, 0} opens nothing but has no refusal either, so it stays
  // Authorized.
  const Case cases[] = {
      {{0, 0, 0}, MediaAuthorizationStatus::Authorized}, // no device: the recorder opens without one
      {{2, 0, 2}, MediaAuthorizationStatus::Denied},
      {{2, 1, 1}, MediaAuthorizationStatus::Authorized}, // one we may use is enough
      {{1, 0, 0}, MediaAuthorizationStatus::Authorized}, // busy or gone: the input reports it
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BRVMediaAuth::statusForDeviceProbe(c.probe), c.status)
        << c.probe.nodes << " " << c.probe.opened << " " << c.probe.refused;
  }
}

TEST(MediaAuthAlertTest, TheAlertNamesTheRefusedDevice) {
  Application application(quietApplicationOptions());
  ScriptedPresenter presenter;
  PresenterScope scope(&presenter);
  struct Case {
    QString type;
    QString message;
    QString device;
  };
  for (const Case &c :
       {Case{MediaTypeVideo, "Access to Camera Required", "Camera section."},
        Case{MediaTypeAudio, "Access to Microphone Required", "Microphone section."},
        Case{QStringLiteral("text"), "Access to Microphone Required", "Microphone section."}}) {
    // The presenter is shared by all three cases. Clearing it makes the size check count this
    // case's alert alone, and the button answer has to be in place before the alert is shown.
    presenter.clear();
    presenter.answerAlert(AlertFirstButtonReturn);
    BRVMediaAuth::showAlertForMissingAuthorizationOfType(c.type);
    ASSERT_EQ(presenter.shownAlerts().size(), 1);
    const AlertRequest alert = presenter.shownAlerts().first();
    EXPECT_EQ(alert.messageText, c.message);
    EXPECT_TRUE(alert.informativeText.contains("\n\nTo grant access")) << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.endsWith(c.device));
    EXPECT_EQ(alert.buttonTitles, QStringList{"OK"});
    EXPECT_TRUE(alert.sheetWindow.isNull());
  }
}

} // namespace
