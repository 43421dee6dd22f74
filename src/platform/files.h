// File-system services for writing the output safely: what kind of file a name denotes,
// resolving a chain of symbolic links, exclusive creation and renaming; and the limit on open
// files.
#ifndef QUIVEN_PLATFORM_FILES_H
#define QUIVEN_PLATFORM_FILES_H

#include <stdexcept>
#include <string>

namespace platform {

// A file could not be opened because the process holds as many open files as its limit allows
// (EMFILE).  Its text is the whole report.
class TooManyOpenFiles : public std::runtime_error {
public:
    TooManyOpenFiles() : std::runtime_error("too many open files: raise the limit with ulimit -n") {}
};

// Raises the soft limit on open files to the hard limit.  Returns false when that fails.
bool raiseOpenFileLimit();

enum class FileKind { Missing, Regular, Directory, Other };

// What name denotes after following symbolic links; Missing when it cannot be examined (a
// dangling link included).
FileKind fileKind(const std::string& name);

// name with every symbolic link of its last component followed (relative targets taken from the
// link's directory), so that writing the result replaces the file the link points to and keeps
// the link.  A name that is no link, or whose link chain loops, comes back unchanged at the
// point where following stopped.
std::string resolveSymbolicLinks(const std::string& name);

// Creates the file exclusively (it must not exist), with the permissions an ordinary create
// gives (0666 less the umask), and closes it.  Returns 0, or the error number.
int createFileExclusively(const std::string& name);

// Like createFileExclusively, but when the file model exists the new file is private (0600)
// and takes model's group where this user may set it; takePermissionBits finishes it.
int createFileExclusivelyLike(const std::string& name, const std::string& model);

// Gives name the permission bits of model, when model exists, less the group bits when their
// groups differ, so that name is readable by no one who could not read model.  Returns 0, or
// the error number.  Async-signal-safe.
int takePermissionBits(const char* name, const char* model);

// Whether this user may open the existing file name for writing: opens it so, without
// truncating, and closes it.  Returns 0, or the error number.
int checkOpenableForWriting(const std::string& name);

// Renames from over to in one step.  Returns 0, or the error number.  Async-signal-safe.
int renameFile(const char* from, const char* to);

}  // namespace platform

#endif
