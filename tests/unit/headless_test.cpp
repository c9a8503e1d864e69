// Headless backend core: the script reader, virtual time and scripted faults.
#include "platform/plat_dialogs.h"
#include "platform/headless/headless.h"
#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "platform/plat_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The fixture only selects the backend; each test that runs a script loads it with
// hl_ResetForTest, which also starts time and faults afresh. The log sink is taken away after
// every test because it may point at a vector local to the test that set it.
struct HeadlessTest : testing::Test {
    void SetUp() override { plat_Select("headless"); }
    void TearDown() override { hl_SetLogSinkForTest(nullptr); }
};

// Takes messages until peek finds none. That last, empty peek lets 1 ms of virtual time pass, so
// every call moves the clock, and tests that count milliseconds must reckon with it.
std::vector<PlatMsg> drain() {
    std::vector<PlatMsg> out;
    for (PlatMsg m; plat().messages->peek(&m);) out.push_back(m);
    return out;
}

TEST_F(HeadlessTest, KeyEventsBecomeKeyMessages) {
    hl_ResetForTest("key 1\nkeydown 72 ext repeat\nkeyup 0x48 ext\nkey 62 alt\nkey 68\nchar 65\n");
    std::vector<PlatMsg> m = drain();
    // keyData holds the scan code from bit 16 up, with the flags added to it. A "key" line makes a
    // press and a release, and a release carries the repeat flag even when the script does not ask
    // for it. Key 68 is F10, which gives system messages without the flag for Alt.
    const struct {
        PlatMsgType type;
        uint32_t param, keyData;
    } expected[] = {
        {PlatMsgType::KeyDown, 0, 1u << 16},
        {PlatMsgType::Char, 27, 0},   // the key's character follows its key-down
        {PlatMsgType::KeyUp, 0, 1u << 16 | kKeyRepeat | kKeyReleased},
        {PlatMsgType::KeyDown, 0, 72u << 16 | kKeyExtended | kKeyRepeat},
        {PlatMsgType::KeyUp, 0, 72u << 16 | kKeyExtended | kKeyRepeat | kKeyReleased},
        {PlatMsgType::SysKeyDown, 0, 62u << 16 | kKeyAltHeld},
        {PlatMsgType::SysKeyUp, 0, 62u << 16 | kKeyAltHeld | kKeyRepeat | kKeyReleased},
        {PlatMsgType::SysKeyDown, 0, 68u << 16},
        {PlatMsgType::SysKeyUp, 0, 68u << 16 | kKeyRepeat | kKeyReleased},
        {PlatMsgType::Char, 65, 0},
    };
    // Stops here on a different count, since the loop below indexes expected by the messages
    // received.
    ASSERT_EQ(m.size(), std::size(expected));
    for (size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].type, expected[i].type);
        EXPECT_EQ(m[i].param, expected[i].param);
        EXPECT_EQ(m[i].keyData, expected[i].keyData);
    }
}

TEST_F(HeadlessTest, PointerEventsBecomeTheirMessages) {
    // Once the C++ escapes are undone the script reads drop "my \"clip\".zmx": a backslash keeps a
    // quote inside the name.
    hl_ResetForTest("doubleclick\ndrop \"my \\\"clip\\\".zmx\"\n");
    std::vector<PlatMsg> m = drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, PlatMsgType::DoubleClick);
    EXPECT_EQ(m[1].type, PlatMsgType::DropFile);
    ASSERT_NE(m[1].text, nullptr);
    EXPECT_STREQ(m[1].text, "my \"clip\".zmx");
}

// key-down messages are followed by their characters, as on the desktop: US layout, Shift
// honoured, system keys (Alt held, F10) and keys that type nothing give none
TEST_F(HeadlessTest, KeyDownsAreTranslatedIntoCharacters) {
    // The numbers are PC scan codes: 30 is A, 2 is the 1 key, 42 and 54 are the left and right
    // Shift. In the second case Shift is down for the first two keys only, so 30 gives A, 2 gives
    // ! and the last 30 gives a small a. A repeated key-down types its character again.
    const struct {
        const char* script;
        std::string chars;
    } cases[] = {
        {"key 30\nkey 48\nkey 46\n", "abc"},
        {"keydown 42\nkey 30\nkey 2\nkeyup 42\nkey 30\n", "A!a"},
        {"keydown 54\nkey 53\nkey 26\nkeyup 54\nkey 53\n", "?{/"},
        {"key 57\nkey 28\nkey 14\nkey 15\nkey 1\n", " \r\b\t\x1b"},
        {"key 28 ext\nkey 53 ext\nkey 72 ext\n", "\r/"},
        {"key 59\nkey 68\nkey 30 alt\nkey 29\nkey 56\n", ""},
        {"keydown 30\nkeydown 30 repeat\nkeyup 30\n", "aa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        hl_ResetForTest(c.script);
        std::string chars;
        for (const PlatMsg& m : drain())
            if (m.type == PlatMsgType::Char) chars += char(m.param);
        EXPECT_EQ(chars, c.chars);
    }
}

TEST_F(HeadlessTest, EventsWaitForTheirFrameOrTime) {
    hl_ResetForTest("frame 2 close   # after the second picture\ntime 5 deactivate\n");
    EXPECT_TRUE(drain().empty());   // one empty peek: 1 ms
    hl_CountPresentedFrame();
    EXPECT_TRUE(drain().empty());
    hl_CountPresentedFrame();
    // The frame line fires at the second picture. Three calls of drain have now passed 3 ms, so
    // the timed line is not yet due and Close comes alone.
    std::vector<PlatMsg> m = drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, PlatMsgType::Close);
    while (hl_NowMs() < 5) EXPECT_TRUE(drain().empty());
    // At 5 ms the one deactivate line yields two messages, the loss of activation (param 0) and
    // then that of the keyboard focus.
    m = drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, PlatMsgType::ActivateApp);
    EXPECT_EQ(m[0].param, 0u);
    EXPECT_EQ(m[1].type, PlatMsgType::KillFocus);
}

TEST_F(HeadlessTest, EmptyPeekLetsOneStepOfTimePassAndStallsJump) {
    hl_ResetForTest("time 3 stall 500\n");
    PlatMsg m;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(plat().messages->peek(&m));
    EXPECT_EQ(hl_NowMs(), 3u);
    // Due at 3 ms, the stall adds 500 and the peek that still finds nothing adds 1: 3 + 500 + 1 =
    // 504.
    EXPECT_FALSE(plat().messages->peek(&m));   // the stall fires, then the empty step
    EXPECT_EQ(hl_NowMs(), 504u);
}

TEST_F(HeadlessTest, FaultsAreTakenByCountOrHeldOnUntilOff) {
    hl_ResetForTest("fault lock_fail 2\nfault mode_refused on\nframe 1 fault mode_refused off\n");
    // hl_FaultActive only looks: the count of 2 is still whole afterwards, and each hl_TakeFault
    // uses up one.
    EXPECT_TRUE(hl_FaultActive("lock_fail"));
    EXPECT_TRUE(hl_TakeFault("lock_fail"));
    EXPECT_TRUE(hl_TakeFault("lock_fail"));
    EXPECT_FALSE(hl_TakeFault("lock_fail"));
    EXPECT_FALSE(hl_FaultActive("lock_fail"));
    EXPECT_TRUE(hl_TakeFault("mode_refused"));
    EXPECT_TRUE(hl_TakeFault("mode_refused"));
    // The scripted "off" takes effect as the picture is counted, with no peek in between.
    hl_CountPresentedFrame();
    EXPECT_FALSE(hl_TakeFault("mode_refused"));
    EXPECT_FALSE(hl_TakeFault("surface_lost"));
}

TEST_F(HeadlessTest, DialogAnswersAreTakenInOrderThenCancel) {
    std::vector<std::string> log;
    hl_SetLogSinkForTest(&log);
    hl_ResetForTest("dialog \"clip one.zmx\"\ndialog \"a\\\"b\"\ndialog cancel\n");
    EXPECT_TRUE(drain().empty());   // answers are no input events
    PlatFileFilter filter{"Video (*.ZMX)", "*.ZMX"};
    // The buffer goes both ways: what it holds is offered to the dialog, and a chosen name
    // replaces it. A cancelled dialog leaves it alone, so the last two log lines both offer the
    // second answer. The log tells a scripted cancel from a script with no answers left, though
    // both return Cancelled.
    char name[300] = "";
    EXPECT_EQ(plat().dialogs->openFile(filter, name, sizeof name), PlatDialogResult::Chosen);
    EXPECT_STREQ(name, "clip one.zmx");
    EXPECT_EQ(plat().dialogs->openFile(filter, name, sizeof name), PlatDialogResult::Chosen);
    EXPECT_STREQ(name, "a\"b");
    EXPECT_EQ(plat().dialogs->openFile(filter, name, sizeof name), PlatDialogResult::Cancelled);
    EXPECT_EQ(plat().dialogs->openFile(filter, name, sizeof name), PlatDialogResult::Cancelled);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "dialog \"Video (*.ZMX)\" \"*.ZMX\" offered \"\" answer \"clip one.zmx\"");
    EXPECT_EQ(log[1], "dialog \"Video (*.ZMX)\" \"*.ZMX\" offered \"clip one.zmx\" answer \"a\\\"b\"");
    EXPECT_EQ(log[2], "dialog \"Video (*.ZMX)\" \"*.ZMX\" offered \"a\\\"b\" answer cancel");
    EXPECT_EQ(log[3], "dialog \"Video (*.ZMX)\" \"*.ZMX\" offered \"a\\\"b\" answer none");
}

TEST_F(HeadlessTest, AnswerLongerThanTheBufferIsTooLong) {
    hl_ResetForTest("dialog \"0123456789\"\n");
    // Ten characters and the terminator need 11 bytes, one more than there are.
    char name[10] = "";
    EXPECT_EQ(plat().dialogs->openFile({"d", "*.X"}, name, sizeof name), PlatDialogResult::TooLong);
}

TEST_F(HeadlessTest, MalformedScriptLinesStopTheRun) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"jump 3\n", "line 1: unknown event 'jump'"},
        {"\nkey\n", "line 2: expected a scan code"},
        {"key 200\n", "line 1: scan codes run from 0 to 127"},
        {"key 5 sideways\n", "line 1: unknown key flag 'sideways'"},
        {"frame x close\n", "line 1: expected a frame count"},
        {"time 5\n", "line 1: expected an event"},
        {"frame 3 dialog cancel\n", "line 1: dialog answers are taken in order"},
        {"dialog \"open\n", "line 1: unterminated name"},
        {"close now\n", "line 1: unexpected 'now'"},
        {"fault lock_fail 0\n", "line 1: expected a count, on or off"},
        {"close\nfault lock_fial\n", "line 2: unknown fault 'lock_fial'"},
        {"fault sound_lost on\n", "line 1: unknown fault 'sound_lost'"},
        {"stall -5\n", "line 1: expected milliseconds"},
        {"drop clip.zmx\n", "line 1: expected a name in double quotes"},
        {"resize 640\n", "line 1: expected a height"},
        {"resize 0 480\n", "line 1: a window size runs from 1 to 8192"},
        {"doubleclick twice\n", "line 1: unexpected 'twice'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EXIT(hl_ResetForTest(c.text), testing::ExitedWithCode(2), c.message);
    }
}

TEST_F(HeadlessTest, TimerTicksFallDueAsTimePasses) {
    hl_ResetForTest();
    // Static, so that the callback can count without capturing anything; it is cleared by hand
    // because a static keeps its value if the test runs again.
    static int ticks;
    ticks = 0;
    uint32_t id = plat().timer->start(33, [] { ++ticks; });
    ASSERT_NE(id, 0u);
    // Ticks fall due at 33, 66 and 99 ms, so 100 ms give three. Another 32 ms reach 132, exactly
    // the fourth, which shows that the period runs on from the last due time and not from the end
    // of the advance.
    hl_AdvanceMs(100);
    EXPECT_EQ(ticks, 3);
    hl_AdvanceMs(32);
    EXPECT_EQ(ticks, 4);
    plat().timer->stop(id);
    hl_AdvanceMs(100);
    EXPECT_EQ(ticks, 4);
}
}
