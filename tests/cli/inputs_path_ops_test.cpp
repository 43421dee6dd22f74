/*
 * Compares the path and globbing helpers with literal expected results. The tests that split, join
 * and normalise paths and the one that lists algorithms work on plain strings and touch no files.
 * Wildcard expansion and the same-file check depend on real directory entries, so their fixtures
 * derive from InputsScratchDir and use names relative to its temporary working directory.
 * Wildcards are tested both by direct calls and through a registry in which the algorithm was
 * selected by name first.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "cli/globbing.h"
#include "cli/path_ops.h"
#include "inputs_scratch_dir.h"

namespace {

// One path with its four expected parts. In each row of the table the stem followed by the
// extension gives the base name again, so a new row should keep to that.
struct PathCase {
    const char* path;
    const char* directory;
    const char* baseName;
    const char* stem;
    const char* extension;
};

TEST(PathOps, PartsOfAPath) {
    // The last slash and the last dot decide the cuts: "a/b.c.d" has the stem "b.c" and the
    // extension ".d". After a trailing slash the base name is ".", which makes the stem empty and
    // the extension ".".
    const PathCase cases[] = {
        {"/data/img.jpg", "/data", "img.jpg", "img", ".jpg"},
        {"img.jpg", ".", "img.jpg", "img", ".jpg"},
        {"out/result.tif", "out", "result.tif", "result", ".tif"},
        {"a/b.c.d", "a", "b.c.d", "b.c", ".d"},
        {"noext", ".", "noext", "noext", ""},
        {"dir/", "dir", ".", "", "."},
        {"/a", "/", "a", "a", ""},
        {"a//b", "a", "b", "b", ""},
        {"/", ".", "/", "/", ""},
        {".hidden", ".", ".hidden", "", ".hidden"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(directoryOf(c.path), c.directory);
        EXPECT_EQ(baseNameOf(c.path), c.baseName);
        EXPECT_EQ(stemOf(c.path), c.stem);
        EXPECT_EQ(extensionOf(c.path), c.extension);
    }
}

TEST(PathOps, JoinAndRelative) {
    EXPECT_EQ(joinPath("", "a.tif"), "a.tif");
    EXPECT_EQ(joinPath("dir", "a.tif"), "dir/a.tif");
    // A slash is added just where the directory lacks one, so "dir/" and "/" must not end up with
    // two.
    EXPECT_EQ(joinPath("dir/", "a.tif"), "dir/a.tif");
    EXPECT_EQ(joinPath("/", "a.tif"), "/a.tif");
    EXPECT_EQ(joinPath("dir", ""), "dir");
    EXPECT_TRUE(isRelativePath("a/b"));
    // An empty path has no leading slash and therefore counts as relative.
    EXPECT_TRUE(isRelativePath(""));
    EXPECT_FALSE(isRelativePath("/a/b"));
}

TEST(PathOps, CanonicalPath) {
    // A ".." removes the component before it. If none is left, a relative path keeps it
    // ("a/../../x" becomes "../x"), but at the root it is dropped ("/a/../../b" becomes "/b"). A
    // lone "." becomes the empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"a/./b/../c", "a/c"},   {"../x", "../x"},     {"a/../../x", "../x"}, {"./a.tif", "a.tif"},
        {"/a/b/../c/", "/a/c"},  {"/..", "/"},         {"/../x", "/x"},       {"/a/../../b", "/b"},
        {"a//b", "a/b"},         {"../../a", "../../a"}, {"dir/sub/..", "dir"}, {".", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicalPath(c.first), c.second) << c.first;
    }
}

TEST(GlobbingRegistry, SelectAndList) {
    GlobbingAlgorithmRegistry registry;
    EXPECT_EQ(registry.currentName(), "literal");
    // A refused name must leave the earlier selection in force, which the next two checks confirm.
    EXPECT_FALSE(registry.selectAlgorithm("Literal"));
    EXPECT_EQ(registry.currentName(), "literal");
    EXPECT_EQ(registry.glob("no*such"), std::list<std::string>{"no*such"});
    ASSERT_TRUE(registry.selectAlgorithm("none"));
    EXPECT_EQ(registry.currentName(), "none");
    EXPECT_EQ(registry.glob("x*"), std::list<std::string>{"x*"});

    const std::list<std::pair<std::string, std::string>> expected = {
        {"literal", "Do not glob.  Treat filenames as literals."},
        {"none", "Do not glob.  Treat filenames as literals. (alias)"},
        {"wildcard", "Glob only filenames, but not paths."},
    };
    EXPECT_EQ(registry.algorithmList(), expected);
    EXPECT_EQ(listGlobbingAlgorithms(), expected);
}

typedef InputsScratchDir Wildcards;

TEST_F(Wildcards, MatchesLastComponentCaseInsensitivelyInNameOrder) {
    write("b.TIF", "");
    write("a.tif", "");
    write("c.jpg", "");
    write("[x].tif", "");
    makeDir("dir");
    write("dir/z.tif", "");
    write("dir/y.tif", "");

    EXPECT_EQ(expandWildcards("*.tif"), (std::list<std::string>{"[x].tif", "a.tif", "b.TIF"}));
    EXPECT_EQ(expandWildcards("dir/*.tif"), (std::list<std::string>{"dir/y.tif", "dir/z.tif"}));
    EXPECT_EQ(expandWildcards("./dir/?.TIF"), (std::list<std::string>{"./dir/y.tif", "./dir/z.tif"}));
    // Brackets are ordinary characters here. As a character class "[x]" would stand for a single
    // "x" and would miss this file.
    EXPECT_EQ(expandWildcards("[x].t?f"), (std::list<std::string>{"[x].tif"}));
    // A lone star also returns the directory itself, its parent and subdirectories, so callers get
    // more than regular files.
    EXPECT_EQ(expandWildcards("*"),
              (std::list<std::string>{".", "..", "[x].tif", "a.tif", "b.TIF", "c.jpg", "dir"}));
}

TEST_F(Wildcards, LiteralNamesAndMisses) {
    write("a.tif", "");
    EXPECT_EQ(expandWildcards("a.tif"), std::list<std::string>{"a.tif"});
    EXPECT_TRUE(expandWildcards("A.TIF").empty());  // no wildcard: looked up exactly
    EXPECT_TRUE(expandWildcards("missing.tif").empty());
    EXPECT_TRUE(expandWildcards("nodir/*.tif").empty());
    EXPECT_TRUE(expandWildcards("*.png").empty());
    EXPECT_TRUE(expandWildcards("").empty());

    GlobbingAlgorithmRegistry registry;
    ASSERT_TRUE(registry.selectAlgorithm("wildcard"));
    EXPECT_EQ(registry.glob("*.tif"), std::list<std::string>{"a.tif"});
}

using SameFile = InputsScratchDir;

TEST_F(SameFile, ByInodeWhenBothExistElseByCanonicalPath) {
    write("a.tif", "");
    write("b.tif", "");
    makeDir("dir");
    // The link target is relative and is resolved from the link's own directory, which here is the
    // scratch directory.
    ASSERT_EQ(symlink("a.tif", "link.tif"), 0);
    EXPECT_TRUE(sameFile("a.tif", "./dir/../a.tif"));
    EXPECT_TRUE(sameFile("a.tif", dir_ + "/a.tif"));
    EXPECT_TRUE(sameFile("link.tif", "a.tif"));
    EXPECT_FALSE(sameFile("a.tif", "b.tif"));
    // Names of files that do not exist yet compare by their paths.
    EXPECT_TRUE(sameFile("new.tif", "dir/../new.tif"));
    // The file is absent, so there is no inode to compare; the relative name has to be completed
    // with the working directory to match.
    EXPECT_TRUE(sameFile("new.tif", dir_ + "/./new.tif"));
    EXPECT_FALSE(sameFile("new.tif", "a.tif"));
    EXPECT_FALSE(sameFile("new.tif", "dir/new.tif"));
}

}  // namespace
