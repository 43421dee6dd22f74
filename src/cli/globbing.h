// Globbing algorithms that turn input name patterns into file names, and their registry.
#ifndef QUIVEN_CLI_GLOBBING_H
#define QUIVEN_CLI_GLOBBING_H

#include <list>
#include <map>
#include <string>
#include <utility>

namespace rostalk {

class AbstractGlobbingAlgorithm {
public:
    virtual std::list<std::string> glob(const std::string& pattern) = 0;
    virtual ~AbstractGlobbingAlgorithm() {}
    virtual std::string description() const = 0;
};

class LiteralGlobbingAlgorithm : public AbstractGlobbingAlgorithm {
public:
    std::list<std::string> glob(const std::string& pattern) override;
    std::string description() const override;
};

class WildcardGlobbingAlgorithm : public AbstractGlobbingAlgorithm {
public:
    std::list<std::string> glob(const std::string& pattern) override;
    std::string description() const override;
};

}  // namespace rostalk

// Maps algorithm names to algorithms; "literal" is current after construction.
class GlobbingAlgorithmRegistry {
public:
    GlobbingAlgorithmRegistry();
    ~GlobbingAlgorithmRegistry();
    GlobbingAlgorithmRegistry(const GlobbingAlgorithmRegistry&) = delete;
    GlobbingAlgorithmRegistry& operator=(const GlobbingAlgorithmRegistry&) = delete;

    // Makes name current; false, with nothing changed, when no algorithm has that name.
    bool selectAlgorithm(const std::string& name);
    std::list<std::string> glob(const std::string& pattern);
    // (name, description) in byte order of the names; aliases say " (alias)".
    std::list<std::pair<std::string, std::string>> algorithmList() const;
    const std::string& currentName() const { return currentName_; }

private:
    struct Entry {
        bool isAlias;
        rostalk::AbstractGlobbingAlgorithm* algorithm;
    };
    std::string currentName_;
    rostalk::AbstractGlobbingAlgorithm* current_;
    std::map<std::string, Entry> table_;
};

// The algorithm list of a fresh registry (for the version text).
std::list<std::pair<std::string, std::string>> listGlobbingAlgorithms();

// Expands "*" and "?" in the last component of pattern; the directory part stays as
// written.  Matches come sorted by name, case-insensitively matched.  A pattern without
// wildcards yields itself when that entry exists.  Nothing matches: an empty list.
std::list<std::string> expandWildcards(const std::string& pattern);

#endif
