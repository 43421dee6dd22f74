// Fatal signals end the binary through its handler: the interrupt line, then the signal's
// default action.  The run is held inside the input inspection: a thousand inputs without alpha
// bring far more info lines than a pipe holds, so once the first of them has been read the
// child cannot get past the inspection before the test reads on, and the handler is certainly
// installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

TEST(CliSignals, InterruptLineThenDefaultAction) {
    ScratchDirectory directory;
    TiffFixture f;
    writeTiff(directory.file("a.tif"), f);
    std::string list;
    for (int i = 0; i < 1000; ++i) {
        list += "a.tif\n";
    }
    writeFileContents(directory.file("list.lst"), list);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        const RunResult result = runQuivenWatching({"-o", "out.tif", "@list.lst"}, directory.path(),
                                                   [&](pid_t child, const ReadErrorUntil& readUntil) {
                                                       ASSERT_TRUE(readUntil("assuming all pixels"));
                                                       kill(child, signalNumber);
                                                   });
        EXPECT_EQ(result.signalNumber, signalNumber);
        EXPECT_EQ(result.standardOutput, "");
        const std::string tail = "\nquiven: interrupted\n";
        ASSERT_GE(result.standardError.size(), tail.size());
        EXPECT_EQ(result.standardError.substr(result.standardError.size() - tail.size()), tail);
        EXPECT_FALSE(fileExists(directory.file("out.tif")));
    }
}

}  // namespace
