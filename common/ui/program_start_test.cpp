// The programs' shared start: the single-instance lock, a second start that
// brings the first forward or is refused, and a start that cannot make its
// data folder.
#include "common/ui/program_start.h"

#include "common/ui/single_instance.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace common {
namespace {

namespace fs = std::filesystem;
using testing::RecordingDialogs;

// Turns a folder into the same key text that StartProgram passes to SingleInstance.
QString Key(const fs::path& folder) { return QString::fromStdString(folder.string()); }

// Runs the window thread's events until done, or a minute at most.
void RunEventsUntil(const std::atomic<bool>& done) {
    // The limit keeps a worker that never finishes from holding the loop forever.
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass handles events that were queued around the moment done was set.
    QCoreApplication::processEvents();
}

// Walks one lock through its life: taken, refused to a rival with the same name and key, free for
// other names and keys, and free again once its holder is destroyed.
TEST(SingleInstance, SecondStartIsRefusedUntilTheFirstEnds) {
    testsupport::TempDir dir;
    // Held by pointer so that the test can end the first instance midway with reset.
    auto first = std::make_unique<SingleInstance>(dir.path(), "monitor", Key(dir / "data"));
    ASSERT_TRUE(first->TryBecomeFirst(false));
    // The temporary dies at the end of the statement, so an attempt of this kind leaves no lock
    // behind for the checks that follow.
    EXPECT_FALSE(SingleInstance(dir.path(), "monitor", Key(dir / "data")).TryBecomeFirst(false));
    // Another data folder is another instance, and so is another program.
    EXPECT_TRUE(SingleInstance(dir.path(), "monitor", Key(dir / "other")).TryBecomeFirst(false));
    // The key is the one first still holds; the different name alone makes this a separate lock.
    EXPECT_TRUE(SingleInstance(dir.path(), "kestrel", Key(dir / "data")).TryBecomeFirst(false));
    first.reset();
    EXPECT_TRUE(SingleInstance(dir.path(), "monitor", Key(dir / "data")).TryBecomeFirst(false));
}

// Both instances live in one process, so the second one asks from a thread of its own while this
// thread runs the events that let the first reply.
TEST(SingleInstance, ASecondStartAsksTheFirstToComeForward) {
    testsupport::TempDir dir;
    SingleInstance first(dir.path(), "kestrel", Key(dir / "data"));
    ASSERT_TRUE(first.TryBecomeFirst(true));
    int raised = 0;
    // Connected before the second start asks, so that its request is counted.
    QObject::connect(&first, &SingleInstance::RaiseRequested, [&raised] { ++raised; });

    SingleInstance second(dir.path(), "kestrel", Key(dir / "data"));
    ASSERT_FALSE(second.TryBecomeFirst(true));
    // The second start blocks on its socket; the first answers on this thread.
    std::atomic<bool> done = false, answered = false;
    std::thread start([&] {
        // Stored before done is set: once the loop sees done, the answer is already there.
        answered = second.NotifyRunning(30000);
        done = true;
    });
    // A plain join here would block the thread that has to answer.
    RunEventsUntil(done);
    // Joined before the checks, and before second, which the thread uses by reference, goes out of
    // scope.
    start.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(raised, 1);
}

// Gives each test its own temporary folder, a spec resembling a tray program's and dialogs that
// record what would have been shown.
struct StartFixture : ::testing::Test {
    ProgramSpec Spec(ProgramSpec::SecondStart second) const {
        ProgramSpec spec;
        spec.title = QStringLiteral("Monitor Orvalis");
        spec.errorCaption = QStringLiteral("Ошибка");
        spec.staysInTray = true;
        // Captures the fixture, so a spec must not be used after its test has ended.
        // create_directories accepts a folder that already exists, which lets several starts in
        // one test share it.
        spec.dataFolder = [this] {
            fs::create_directories(data);
            return data;
        };
        spec.instanceName = QStringLiteral("monitor-test");
        spec.secondStart = second;
        spec.refusedText = QStringLiteral("Монитор уже запущен!");
        return spec;
    }
    // The setting belongs to the application shared by the tests, and a spec with staysInTray
    // turns it off, so it is put back here.
    ~StartFixture() override { qApp->setQuitOnLastWindowClosed(true); }

    testsupport::TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialized in the order of
    // their declaration.
    fs::path data = dir / "MonitorOrvalis";
    RecordingDialogs dialogs;
};

// A refused second start says so in an error box and ends; the first keeps
// its lock and is not asked to do anything.
TEST_F(StartFixture, ARefusedSecondStartSaysSoAndLeavesTheFirstAlone) {
    // The result is kept in a variable because it owns the lock; dropping it would let the next
    // start succeed.
    StartedProgram first = StartProgram(*qApp, Spec(ProgramSpec::SecondStart::Refused), dialogs);
    ASSERT_FALSE(first.exitCode.has_value());
    ASSERT_NE(first.instance, nullptr);
    EXPECT_EQ(first.dataFolder, data);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Monitor Orvalis"));
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    EXPECT_TRUE(dialogs.entries.empty());
    int raised = 0;
    QObject::connect(first.instance.get(), &SingleInstance::RaiseRequested, [&raised] { ++raised; });

    StartedProgram second = StartProgram(*qApp, Spec(ProgramSpec::SecondStart::Refused), dialogs);
    // An exit code of 0 marks a refusal as an ordinary end, unlike the 1 of a failed start.
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.instance, nullptr);
    ASSERT_EQ(dialogs.entries.size(), 1u);
    EXPECT_EQ(dialogs.entries[0].kind, RecordingDialogs::Kind::Message);
    EXPECT_EQ(dialogs.entries[0].box, Dialogs::Box::Critical);
    EXPECT_EQ(dialogs.entries[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.entries[0].text, QStringLiteral("Монитор уже запущен!"));
    // Gives a request to come forward the chance to arrive; without this pass the zero below could
    // merely mean that it was still queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(raised, 0);

    // Still the first's: a third start is refused as well.
    EXPECT_EQ(StartProgram(*qApp, Spec(ProgramSpec::SecondStart::Refused), dialogs).exitCode, 0);
    // Assigning an empty result destroys the first's instance and frees the lock, so the next
    // start gets through without an exit code.
    first = {};
    StartedProgram after = StartProgram(*qApp, Spec(ProgramSpec::SecondStart::Refused), dialogs);
    EXPECT_FALSE(after.exitCode.has_value());
}

TEST_F(StartFixture, AStartWithoutItsDataFolderSaysWhyInRussian) {
    // Puts a file where the folder should go, so create_directories throws and StartProgram takes
    // its error path.
    testsupport::WriteFile(data, "a file, not a folder");
    const StartedProgram started = StartProgram(*qApp, Spec(ProgramSpec::SecondStart::RaisesFirst), dialogs);
    EXPECT_EQ(started.exitCode, 1);
    ASSERT_EQ(dialogs.entries.size(), 1u);
    EXPECT_EQ(dialogs.entries[0].box, Dialogs::Box::Critical);
    EXPECT_EQ(dialogs.entries[0].caption, QStringLiteral("Ошибка"));
    const QString text = dialogs.entries[0].text;
    // Checks the fixed first line and its line break; the reason that follows depends on the
    // system and is checked only for what it must not contain.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось подготовить папку данных программы:\n"))) << text.toStdString();
    // These are words of the C++ library's own exception text, which would show that the message
    // was passed on untranslated.
    EXPECT_FALSE(text.contains(QStringLiteral("filesystem error"))) << text.toStdString();
}

TEST_F(StartFixture, AProgramWithoutDataEndsWithItsLastWindow) {
    // With no dataFolder set, StartProgram returns before making a folder or a lock. staysInTray
    // keeps its default of false, so closing the last window ends the program.
    ProgramSpec spec;
    spec.title = QStringLiteral("Tamarind");
    spec.errorCaption = QStringLiteral("Ошибка");
    const StartedProgram started = StartProgram(*qApp, spec, dialogs);
    EXPECT_FALSE(started.exitCode.has_value());
    EXPECT_EQ(started.instance, nullptr);
    EXPECT_TRUE(qApp->quitOnLastWindowClosed());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tamarind"));
    EXPECT_TRUE(dialogs.entries.empty());
}

}  // namespace
}  // namespace common
