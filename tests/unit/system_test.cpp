// Fatal errors, the driver un-init list and the exit path.
#include "engine_reset.h"
#include "display/display.h"
#include "platform/headless/headless.h"
#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "sys/system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
// Each test starts from a reset engine. The exits themselves happen in the child process of
// EXPECT_EXIT, so the test process lives on to try the next case.
struct SystemTest : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
    }
};

struct CutCase {
    const char* name;
    std::string text;
    std::string shown;
};

// Runs as the exit hook; the brackets mark both ends of the stored text, so a cut one character
// off fails the match.
void printFatalText() { std::fprintf(stderr, "[%s]", sys_LastFatalText()); }

TEST_F(SystemTest, FatalTextIsCutAtDollarLessThanNulAndLength) {
    // The nul case needs the explicit length 12 to keep its zero byte, but c_str() passes a bare
    // pointer, so the text ends after the a. In the long case 2000 letters leave 1023.
    const CutCase cases[] = {
        {"dollar", "ANIMMGR: bad$rest", "\\[ANIMMGR: bad\\]"},
        {"less_than", "MEMMGR: x<y", "\\[MEMMGR: x\\]"},
        {"nul", std::string("FILEMGR: a\0b", 12), "\\[FILEMGR: a\\]"},
        {"crlf_kept", "CMDMGR: Illegal\r\n", "\\[CMDMGR: Illegal\r\n\\]"},
        {"long", std::string(2000, 'a'), "\\[a{1023}\\]"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                sys_SetExitHook(printFatalText);
                sys_FatalError(c.text.c_str());
            },
            testing::ExitedWithCode(1), c.shown);
    }
}

TEST_F(SystemTest, SoftwareErrorShowsWholeTextWithItsCaption) {
    EXPECT_EXIT(sys_SoftwareError("Timer Failed to Init"), testing::ExitedWithCode(1),
                "Software Error: Timer Failed to Init");
    // The characters that cut a fatal text must come through whole here.
    EXPECT_EXIT(sys_SoftwareError("keeps $ and <"), testing::ExitedWithCode(1), "keeps \\$ and <");
}

// leaving full-screen for the box pumps messages, and a close request found there ends the program
// before the box is shown: the failure must still be what the exit code says
TEST_F(SystemTest, FailureEndsWithCodeOneEvenWhenACloseArrivesWhileTheScreenIsGivenBack) {
    const struct {
        const char* name;
        void (*report)();
    } cases[] = {
        {"fatal", [] { sys_FatalError("ANIMMGR: Invalid file\r\n"); }},
        {"software", [] { sys_SoftwareError("DDSetCoopLevel"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The close waits in the queue until the report pumps messages. The empty pattern matches
        // any output, so the exit code alone decides: 1 for the failure, where an ordinary close
        // gives 0.
        EXPECT_EXIT(
            {
                disp_SetMode(320, 240, 8, 0, 0);
                plat().messages->post({PlatMsgType::Close, 0, 0});
                c.report();
            },
            testing::ExitedWithCode(1), "");
    }
}

TEST_F(SystemTest, NormalExitEndsWithCodeZero) {
    EXPECT_EXIT(sys_Exit(), testing::ExitedWithCode(0), "");
}

void routineA() { std::fputs("A", stderr); }
void routineB() { std::fputs("B", stderr); }
void routineC() { std::fputs("C", stderr); }

TEST_F(SystemTest, UninitRunsNewestFirstAfterTheHookAndOncePerRoutine) {
    // After A, B, A, C the output CBA shows that the repeat neither runs twice (CABA) nor moves A
    // to a newer place (CAB). The $ rejects anything printed after A.
    EXPECT_EXIT(
        {
            sys_RegisterUninit(routineA);
            sys_RegisterUninit(routineB);
            sys_RegisterUninit(routineA);   // a second registration keeps one entry
            sys_RegisterUninit(routineC);
            sys_SetExitHook([] { std::fputs("hook,", stderr); });
            std::fputs("[", stderr);
            sys_Exit();
        },
        testing::ExitedWithCode(0), "\\[hook,CBA$");
}

// Each N makes a different function, since repeats of one routine would never fill the list.
template <int N> void nop() {}

TEST_F(SystemTest, ThirtyThirdRegistrationIsFatal) {
    using Fn = void (*)();
    static const Fn fns[] = {
        nop<0>, nop<1>, nop<2>, nop<3>, nop<4>, nop<5>, nop<6>, nop<7>, nop<8>, nop<9>, nop<10>,
        nop<11>, nop<12>, nop<13>, nop<14>, nop<15>, nop<16>, nop<17>, nop<18>, nop<19>, nop<20>,
        nop<21>, nop<22>, nop<23>, nop<24>, nop<25>, nop<26>, nop<27>, nop<28>, nop<29>, nop<30>,
        nop<31>, nop<32>};
    for (int i = 0; i < 32; ++i) sys_RegisterUninit(fns[i]);
    // The list is full here, so this passes only if the duplicate is recognised before the limit
    // is applied.
    sys_RegisterUninit(fns[5]);   // already there: not an error
    EXPECT_EXIT(sys_RegisterUninit(fns[32]), testing::ExitedWithCode(1),
                "ZMX Player: SYSMGR: Over maximum driver un-init");
}
}
