/*
 * Checks that the C library's getopt_long handles short, long, required and optional arguments as
 * the program expects. Each table row is turned into a fresh argument vector, scanned to the end,
 * and then judged twice: by where the scan stopped and by the option values collected. The parser
 * keeps its state in global variables, so it is reset before each row and once more after the
 * last. A failing row does not stop the test, so one run reports all mismatches.
 */
#include "cli/getopt_self_test.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/settings.h"

namespace {

// A slot is 0 when its option is absent, 1 for a plain flag or an omitted optional argument, and
// otherwise the argument's number. The rows pass 2 or 3 as arguments so that these differ from the
// 1 of an omitted one.
struct Result {
    int values[6];  // a, b, c, longA, longB, longC
};

// The program name is not part of a row. The first argument that is not an option must be "1",
// because the test looks for that text where the scan ends.
struct Vector {
    const char* arguments[3];
    Result expected;
};

const Vector vectors[] = {
    {{"1", "2", "3"}, {{0, 0, 0, 0, 0, 0}}},
    {{"-a", "1", "2"}, {{1, 0, 0, 0, 0, 0}}},
    {{"-b2", "1", "2"}, {{0, 2, 0, 0, 0, 0}}},
    {{"-c", "1", "2"}, {{0, 0, 1, 0, 0, 0}}},
    {{"-c2", "1", "2"}, {{0, 0, 2, 0, 0, 0}}},
    {{"--long-a", "1", "2"}, {{0, 0, 0, 1, 0, 0}}},
    {{"--long-b=2", "1", "2"}, {{0, 0, 0, 0, 2, 0}}},
    {{"--long-c", "1", "2"}, {{0, 0, 0, 0, 0, 1}}},
    {{"--long-c=2", "1", "2"}, {{0, 0, 0, 0, 0, 2}}},
    {{"-a", "-b2", "1"}, {{1, 2, 0, 0, 0, 0}}},
    {{"-a", "-b2", "1"}, {{1, 2, 0, 0, 0, 0}}},
    {{"-ab2", "-c", "1"}, {{1, 2, 1, 0, 0, 0}}},
    {{"-ab2", "-c3", "1"}, {{1, 2, 3, 0, 0, 0}}},
    {{"--long-a", "--long-b=2", "1"}, {{0, 0, 0, 1, 2, 0}}},
    {{"--long-a", "--long-b=2", "1"}, {{0, 0, 0, 1, 2, 0}}},
    {{"--long-b=2", "--long-c", "1"}, {{0, 0, 0, 0, 2, 1}}},
    {{"--long-b=2", "--long-c=3", "1"}, {{0, 0, 0, 0, 2, 3}}},
    {{"-a", "--long-a", "1"}, {{1, 0, 0, 1, 0, 0}}},
    {{"-b2", "--long-a", "1"}, {{0, 2, 0, 1, 0, 0}}},
    {{"-a", "--long-b=2", "1"}, {{1, 0, 0, 0, 2, 0}}},
    {{"-b2", "--long-b=2", "1"}, {{0, 2, 0, 0, 2, 0}}},
};

// With a null flag pointer getopt_long returns the last field, and 1 to 3 cannot collide with the
// letters 'a' to 'c'. The zero entry ends the table.
const struct option testOptions[] = {
    {"long-a", no_argument, nullptr, 1},
    {"long-b", required_argument, nullptr, 2},
    {"long-c", optional_argument, nullptr, 3},
    {nullptr, 0, nullptr, 0},
};

int valueOf(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

std::string joined(char* const* argv, const char* separator) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            text += separator;
        }
        text += argv[i];
    }
    return text;
}

std::string valuesText(const Result& result) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += std::to_string(result.values[i]);
    }
    return text;
}

}  // namespace

void resetGetoptState() {
    opterr = 0;
    optopt = -1;
    optind = 0;
    // Drops a pointer that may lead into the argument strings of an earlier scan, which live for
    // one row only.
    optarg = nullptr;
}

bool getoptSelfTest() {
    bool passed = true;
    for (const Vector& vector : vectors) {
        // getopt_long may permute its vector, so it gets writable copies.
        std::string storage[4] = {"p", vector.arguments[0], vector.arguments[1], vector.arguments[2]};
        // The pointers lead into storage, so those strings must stay alive and unchanged in size
        // while argv is in use. The closing null matches the layout of main's argv.
        char* argv[5] = {&storage[0][0], &storage[1][0], &storage[2][0], &storage[3][0], nullptr};

        resetGetoptState();
        Result found = {{0, 0, 0, 0, 0, 0}};
        int index = 0;
        int next = 0;
        for (;;) {
            // One colon demands an argument, two make it optional; an optional one must be
            // attached, so in "-c 1" the "1" remains an operand.
            const int code = getopt_long(4, argv, "ab:c::", testOptions, &index);
            if (code == -1) {
                next = optind;
                break;
            }
            if (code == 'a') {
                found.values[0] = 1;
            } else if (code == 'b') {
                found.values[1] = valueOf(optarg);
            } else if (code == 'c') {
                found.values[2] = optarg == nullptr ? 1 : valueOf(optarg);
            } else if (code == 1) {
                found.values[3] = 1;
            } else if (code == 2) {
                found.values[4] = valueOf(optarg);
            } else if (code == 3) {
                found.values[5] = optarg == nullptr ? 1 : valueOf(optarg);
            } else {
                // Any other code is a parse error; -1 makes the position check below fail for this
                // row.
                next = -1;
                break;
            }
        }

        // The range tests must come first: index 4 holds the null pointer, which strcmp must not
        // get. For "-ab2 -c 1" the scan ends at 3, where "1" stands.
        if (next < 0 || next > 3 || std::strcmp(argv[next], "1") != 0) {
            std::cerr << CommandName << ": failed self test: getopt_long(3) did not parse argument list \""
                      << joined(argv, " ") << "\"\n";
            passed = false;
        }
        // Values are compared even after a wrong end position, and each differing slot gets its
        // own message.
        for (int i = 0; i < 6; ++i) {
            if (found.values[i] != vector.expected.values[i]) {
                std::cerr << CommandName
                          << ": failed self test: getopt_long(3) incorrectly parses argument list \""
                          << joined(argv, " ") << "\";\n"
                          << CommandName << ": failed self test:     expected {" << valuesText(vector.expected)
                          << "}, but got {" << valuesText(found) << "}\n";
                passed = false;
            }
        }
    }
    resetGetoptState();
    return passed;
}
