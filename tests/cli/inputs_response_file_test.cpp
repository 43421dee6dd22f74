/*
 * Checks how command line arguments and response files turn into a list of input names, each with
 * the chain of files and lines that led to it. The fixture's expand method feeds arguments to
 * expandArgument one after the other, collects the entries and keeps the standard error text in
 * err, so that a test can compare both. Relative names in the written files resolve inside the
 * scratch directory. Failures that end the program are run as death tests, and the line parsers at
 * the end need no files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/input_list.h"
#include "cli/settings.h"
#include "inputs_scratch_dir.h"

namespace {

// Each name is paired with its include chain, innermost file first. The chain is empty for a name
// given directly on the command line.
typedef std::vector<std::pair<std::string, IncludeChain>> Entries;

// Expansion depends on global settings such as Verbose, so they are reset before and after each
// test. The base class must be set up first, because it creates the directory, and torn down last.
class ResponseFiles : public InputsScratchDir {
protected:
    void SetUp() override {
        InputsScratchDir::SetUp();
        resetGlobalSettings();
    }
    void TearDown() override {
        resetGlobalSettings();
        InputsScratchDir::TearDown();
    }
    // Expands the arguments; returns the entries and leaves the standard error text in err.
    Entries expand(const std::vector<std::string>& arguments) {
        // The arguments share one list, so entries appear in argument order. Each call to expand
        // starts with an empty list and replaces err.
        InputList inputs;
        testing::internal::CaptureStderr();
        for (const std::string& argument : arguments) {
            expandArgument(argument, inputs);
        }
        err = testing::internal::GetCapturedStderr();
        Entries result;
        for (const InputFileEntry& entry : inputs) {
            result.emplace_back(entry.fileName, entry.includeChain);
        }
        return result;
    }
    std::string err;
};

TEST_F(ResponseFiles, NamesCommentsAndIncludeChains) {
    write("a.tif", "");
    write("r.lst", "# a list\n\n  a.tif  \nb c.tif\n\t@ sub.lst\n/abs/x.tif\n");
    write("sub.lst", "d.tif\n");
    const Entries expected = {
        {"a.tif", {{"r.lst", 3}}},
        {"b c.tif", {{"r.lst", 4}}},
        {"d.tif", {{"sub.lst", 1}, {"r.lst", 5}}},
        {"/abs/x.tif", {{"r.lst", 6}}},
    };
    EXPECT_EQ(expand({"@r.lst"}), expected);
    EXPECT_EQ(err, "");
}

TEST_F(ResponseFiles, NamesAreResolvedAgainstTheFilesOwnDirectory) {
    makeDir("dir");
    makeDir("dir/sub");
    // Each name is joined to the directory of the file that contains it and then simplified:
    // "../up.tif" in "dir/r.lst" becomes "dir/../up.tif" and finally "up.tif". The nested list in
    // "dir/sub" has its own base directory.
    write("dir/r.lst", "a.tif\n@  sub/s.lst\n../up.tif\n");
    write("dir/sub/s.lst", "b.tif\n");
    const Entries expected = {
        {"dir/a.tif", {{"dir/r.lst", 1}}},
        {"dir/sub/b.tif", {{"dir/sub/s.lst", 1}, {"dir/r.lst", 2}}},
        {"up.tif", {{"dir/r.lst", 3}}},
    };
    // The leading "./" of the argument shows up neither in the names nor in the chains.
    EXPECT_EQ(expand({"@./dir/r.lst"}), expected);
    EXPECT_EQ(err, "");
}

TEST_F(ResponseFiles, CommandLinePatternsAndResponseFileCandidates) {
    write("b.tif", "");
    write("a.TIF", "");
    write("r.lst", "x.tif\n");
    // A name without wildcard characters yields itself even when no file has it (the
    // inspection then reports it); patterns that match nothing yield nothing.
    const Entries expected = {{"a.TIF", {}}, {"b.tif", {}}, {"missing.tif", {}}, {"x.tif", {{"r.lst", 1}}}};
    // Here "m[0-9].tif" counts as a pattern because of its brackets, so it vanishes without a
    // match, while "missing.tif" is kept.
    EXPECT_EQ(expand({"*.tif", "missing.tif", "m?ss.tif", "m[0-9].tif", "@r.lst"}), expected);
    EXPECT_EQ(err, "");
}

TEST_F(ResponseFiles, GlobbingDirectives) {
    makeDir("dir");
    write("dir/img1.tif", "");
    write("dir/img2.tif", "");
    write("dir/r.lst",
          "img*.tif\n# glob: Wildcard\nimg*.tif\nnone*.tif\n# Glob: literal\nimg*.tif\n"
          "# filename-globbing :  none\nimg*.tif\n");
    const Entries expected = {
        {"dir/img*.tif", {{"dir/r.lst", 1}}},
        {"dir/img1.tif", {{"dir/r.lst", 3}}},
        {"dir/img2.tif", {{"dir/r.lst", 3}}},
        {"dir/img1.tif", {{"dir/r.lst", 6}}},
        {"dir/img2.tif", {{"dir/r.lst", 6}}},
        {"dir/img*.tif", {{"dir/r.lst", 8}}},
    };
    EXPECT_EQ(expand({"@dir/r.lst"}), expected);
    EXPECT_EQ(err, "");
}

TEST_F(ResponseFiles, UnknownAlgorithmKeepsTheCurrentOne) {
    write("outer.lst", "@inner.lst\n");
    write("inner.lst", "# globbing: regex\na.tif\n");
    const Entries expected = {{"a.tif", {{"inner.lst", 2}, {"outer.lst", 1}}}};
    EXPECT_EQ(expand({"@outer.lst"}), expected);
    // The warning itself names the file and line of the directive, so the trailing "included from"
    // lines list just the files further out.
    EXPECT_EQ(err,
              "quiven: warning: requested unknown globbing algorithm \"regex\" in response file \"inner.lst\" line 1\n"
              "quiven: warning:     will stick with algorithm \"literal\"\n"
              "quiven: info:    included from \"outer.lst\" line 1\n");
}

TEST_F(ResponseFiles, MalformedFileYieldsNothing) {
    // Neither line looks like an image name, so the whole file is rejected. Reading then goes on
    // with the next line of the including file, which keeps "ok.tif".
    write("list.txt", "one.txt\ntwo.txt\n");
    write("r.lst", "@list.txt\nok.tif\n");
    const Entries expected = {{"ok.tif", {{"r.lst", 2}}}};
    EXPECT_EQ(expand({"@r.lst"}), expected);
    EXPECT_EQ(err,
              "quiven: warning: malformed response file \"list.txt\"\n"
              "quiven: info:    included from \"r.lst\" line 1\n");
}

TEST_F(ResponseFiles, RecursionIsCutAtTheRepeatedFile) {
    // The second visit to a file is refused, but the first visit continues, so "b.tif" after the
    // recursive line is still collected.
    write("self.lst", "a.tif\n@self.lst\nb.tif\n");
    const Entries selfExpected = {{"a.tif", {{"self.lst", 1}}}, {"b.tif", {{"self.lst", 3}}}};
    EXPECT_EQ(expand({"@self.lst"}), selfExpected);
    EXPECT_EQ(err,
              "quiven: warning: response file \"self.lst\" recursively\n"
              "quiven: info:    included from \"self.lst\" line 2\n");

    write("p.lst", "p.tif\n@q.lst\n");
    write("q.lst", "q.tif\n@p.lst\n");
    const Entries mutualExpected = {{"p.tif", {{"p.lst", 1}}}, {"q.tif", {{"q.lst", 1}, {"p.lst", 2}}}};
    EXPECT_EQ(expand({"@p.lst"}), mutualExpected);
    // The warning names the file that was about to be read again, and the chain then leads from
    // the refused line in "q.lst" back to "p.lst".
    EXPECT_EQ(err,
              "quiven: warning: response file \"p.lst\" recursively\n"
              "quiven: info:    included from \"q.lst\" line 2\n"
              "quiven: info:    included from \"p.lst\" line 2\n");
}

TEST_F(ResponseFiles, UnterminatedLastLineIsIgnored) {
    write("r.lst", "a.tif\nb.tif");
    const Entries expected = {{"a.tif", {{"r.lst", 1}}}};
    EXPECT_EQ(expand({"@r.lst"}), expected);
    EXPECT_EQ(err,
              "quiven: warning: ignoring last line of response file \"r.lst\" line 2,\n"
              "quiven: warning:     because it does not end with a newline\n");
}

TEST_F(ResponseFiles, EmptyFileAndEmptyName) {
    write("empty.lst", "");
    EXPECT_TRUE(expand({"@empty.lst"}).empty());
    EXPECT_EQ(err, "");
    // The call goes straight to expandResponseFile with a prepared chain, to show that an empty
    // name is reported with its origin and adds no entry.
    IncludeChain chain{{"r.lst", 7}};
    InputList out;
    testing::internal::CaptureStderr();
    expandResponseFile(out, 1, "", chain, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quiven: info: empty filename\nquiven: info:    included from \"r.lst\" line 7\n");
    EXPECT_TRUE(out.empty());
}

TEST_F(ResponseFiles, VerboseNamesTheConsultedFile) {
    write("r.lst", "a.tif\n");
    // The message depends on this level; other tests expect empty error text at the reset value.
    // TearDown restores the setting.
    Verbose = 3;
    expand({"@r.lst"});
    EXPECT_EQ(err, "quiven: info: consulting response file \"r.lst\"\n");
}

TEST_F(ResponseFiles, ExcessiveNestingDropsTheDeepNames) {
    // r0 on the command line is level 0; the names of file rK are read at level K + 1.
    for (int k = 0; k < 64; ++k) {
        write("r" + std::to_string(k) + ".lst",
              "n" + std::to_string(k) + ".tif\n@r" + std::to_string(k + 1) + ".lst\n");
    }
    write("r64.lst", "deep.tif\n");
    const Entries entries = expand({"@r0.lst"});
    // Names are accepted below level 64. "n62.tif" is read at level 63 and kept, "n63.tif" is read
    // at level 64 and dropped, which leaves n0 to n62, or 63 entries.
    ASSERT_EQ(entries.size(), 63u);
    EXPECT_EQ(entries.back().first, "n62.tif");
    EXPECT_EQ(entries.back().second.size(), 63u);
    const std::string head =
        "quiven: warning: excessive nesting of 64 levels of response files;\n"
        "quiven: warning:     possible infinite recursion in \"n63.tif\"\n"
        "quiven: info:    included from \"r63.lst\" line 1\n";
    EXPECT_EQ(err.substr(0, head.size()), head);
    // The nested reference on the second line of "r63.lst" gets its own warning, because each line
    // at the excessive level is refused separately.
    EXPECT_NE(err.find("possible infinite recursion in \"@r64.lst\"\n"
                       "quiven: info:    included from \"r63.lst\" line 2\n"),
              std::string::npos);
    EXPECT_EQ(err.find("deep.tif"), std::string::npos);
}

TEST_F(ResponseFiles, UnopenableFileEndsTheProgram) {
    InputList inputs;
    write("r.lst", "@missing.lst\n");
    // The call ends the process, so it runs in a child process and the list here stays unchanged.
    // The anchors make the pattern cover the complete error text.
    EXPECT_EXIT(expandArgument("@r.lst", inputs), testing::ExitedWithCode(1),
                "^quiven: failed to open \"missing.lst\": No such file or directory\n"
                "quiven: failed to open response file \"missing.lst\": No such file or directory\n"
                "quiven: info:    included from \"r.lst\" line 1\n$");
    makeDir("dir");
    EXPECT_EXIT(expandArgument("@dir", inputs), testing::ExitedWithCode(1),
                "^quiven: failed to open \"dir\": Is a directory\n"
                "quiven: failed to open response file \"dir\": Is a directory\n$");
}

TEST_F(ResponseFiles, RecognisingAResponseFile) {
    // The directive with the value true accepts the file although its names earn no points. The
    // value false does not reject a file; it just leaves the decision to the score.
    write("forced.lst", "# quiven-response-file: TRUE\nplain\nnames\n");
    // The comment earns 1 point and the image name 2, so two lines have 3 points. In
    // "unscored.lst" three lines have 1 point, which is too few.
    write("score.lst", "# response-file: false\na.tif\n");
    write("unscored.lst", "# response-file: false\nplain\nnames\n");
    std::string twenty;
    for (int i = 0; i < 5; ++i) {
        twenty += "\n# note\nimg.tif\nnotes.txt\n";  // scores 1 + 1 + 2 + 0
    }
    twenty += "notes.txt\n";  // a 21st line is not read, else the score would fall short
    write("twenty.lst", twenty);
    write("list.txt", "list.txt\n");
    write("empty.lst", "");
    // The only line has no newline at its end; the file is accepted just like the empty one.
    write("partial.lst", "plain");
    EXPECT_TRUE(isResponseFile("forced.lst"));
    EXPECT_TRUE(isResponseFile("score.lst"));
    EXPECT_FALSE(isResponseFile("unscored.lst"));
    EXPECT_TRUE(isResponseFile("twenty.lst"));
    EXPECT_FALSE(isResponseFile("list.txt"));
    EXPECT_TRUE(isResponseFile("empty.lst"));
    EXPECT_TRUE(isResponseFile("partial.lst"));
    EXPECT_FALSE(isResponseFile("missing.lst"));
}

TEST(ResponseFileLines, ParseCommentLine) {
    typedef std::pair<std::string, std::string> Pair;
    // The result is the key and its value without surrounding blanks or line ending. A line
    // without the leading "#" or without the colon gives two empty strings, whereas a key with
    // nothing after the colon is still returned.
    EXPECT_EQ(parseCommentLine("# glob: wildcard\n"), Pair("glob", "wildcard"));
    EXPECT_EQ(parseCommentLine("  #glob :  two words \r\n"), Pair("glob", "two words"));
    EXPECT_EQ(parseCommentLine("# file-name-x:"), Pair("file-name-x", ""));
    EXPECT_EQ(parseCommentLine("# 9abc: v"), Pair("9abc", "v"));
    EXPECT_EQ(parseCommentLine("# glob wildcard"), Pair());
    EXPECT_EQ(parseCommentLine("glob: wildcard"), Pair());
    EXPECT_EQ(parseCommentLine("#   "), Pair());
}

TEST(ResponseFileLines, ExtractFilename) {
    EXPECT_EQ(extractFilenameFromLine("  a b.tif \r\n"), "a b.tif");
    EXPECT_EQ(extractFilenameFromLine("@  sub.lst\n"), "@sub.lst");
    EXPECT_EQ(extractFilenameFromLine(" @ \n"), "@");
    EXPECT_EQ(extractFilenameFromLine("  # comment"), "");
    EXPECT_EQ(extractFilenameFromLine(" \t\n"), "");
    // A "#" starts a comment just where it is the first character after the blanks; elsewhere it
    // belongs to the name.
    EXPECT_EQ(extractFilenameFromLine("a#b"), "a#b");
}

TEST(ResponseFileLines, ImageExtensionsAndPrintableNames) {
    EXPECT_TRUE(hasImageExtension("a.TIF"));
    EXPECT_TRUE(hasImageExtension("a.jpeg"));
    EXPECT_TRUE(hasImageExtension("a."));
    EXPECT_FALSE(hasImageExtension("list.txt"));
    EXPECT_EQ(printableName("a\tb.lst"), "a\\x09b.lst");
    // Bytes are escaped as two hexadecimal digits. The 0xff byte shows that a char must be taken
    // as unsigned, since a sign-extended value would print more digits.
    EXPECT_EQ(printableName(std::string("\xff\x01z", 3)), "\\xff\\x01z");
}

}  // namespace
