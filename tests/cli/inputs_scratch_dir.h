// A fresh temporary directory that a test works in; the process's working directory is
// changed to it for the test's duration.
#ifndef QUIVEN_TESTS_CLI_INPUTS_SCRATCH_DIR_H
#define QUIVEN_TESTS_CLI_INPUTS_SCRATCH_DIR_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

// A derived fixture that overrides SetUp or TearDown must call these versions too.
class InputsScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/quiven-inputs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leave the directory before it is removed, or the process would be left in a deleted one.
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        const std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void write(const std::string& name, const std::string& content) {
        // Binary mode keeps the bytes as given, and the destructor closes the file before write
        // returns.
        std::ofstream out(name, std::ios::binary);
        out << content;
    }
    static void makeDir(const std::string& name) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0); }

    std::string dir_;

private:
    std::string previous_;
};

#endif
