/*
 * Turns an input name pattern into a list of file names by an algorithm that is chosen by name.
 * The registry holds the name table and forwards glob() to the current algorithm, which either
 * returns the pattern as it is or passes it to expandWildcards(). That function splits off the
 * directory part, lists the directory and keeps the matching names. File-system access goes
 * through the platform functions.
 */
#include "cli/globbing.h"

#include <algorithm>
#include <vector>

#include "platform/directory.h"

namespace rostalk {

// Does not look at the file system, so a name without a file is returned as well.
std::list<std::string> LiteralGlobbingAlgorithm::glob(const std::string& pattern) {
    return std::list<std::string>(1, pattern);
}

std::string LiteralGlobbingAlgorithm::description() const {
    return "Do not glob.  Treat filenames as literals.";
}

std::list<std::string> WildcardGlobbingAlgorithm::glob(const std::string& pattern) {
    return expandWildcards(pattern);
}

std::string WildcardGlobbingAlgorithm::description() const {
    return "Glob only filenames, but not paths.";
}

}  // namespace rostalk

// Two objects serve three names: "none" shares the object of "literal". The entry that is not an
// alias owns its object, so each new object needs exactly one such entry.
GlobbingAlgorithmRegistry::GlobbingAlgorithmRegistry() : currentName_("literal"), current_(nullptr) {
    rostalk::AbstractGlobbingAlgorithm* wildcard = new rostalk::WildcardGlobbingAlgorithm;
    rostalk::AbstractGlobbingAlgorithm* literal = new rostalk::LiteralGlobbingAlgorithm;
    table_["literal"] = Entry{false, literal};
    table_["wildcard"] = Entry{false, wildcard};
    table_["none"] = Entry{true, literal};
}

// Skipping aliases keeps the shared literal object from being deleted twice.
GlobbingAlgorithmRegistry::~GlobbingAlgorithmRegistry() {
    for (auto& item : table_) {
        if (!item.second.isAlias) {
            delete item.second.algorithm;
        }
    }
}

bool GlobbingAlgorithmRegistry::selectAlgorithm(const std::string& name) {
    const auto found = table_.find(name);
    if (found == table_.end()) {
        return false;
    }
    currentName_ = found->first;
    current_ = found->second.algorithm;
    return true;
}

std::list<std::string> GlobbingAlgorithmRegistry::glob(const std::string& pattern) {
    // Looked up on first use when nothing was selected. at() finds the entry because currentName_
    // starts as "literal" and later takes only names found in the table.
    if (current_ == nullptr) {
        current_ = table_.at(currentName_).algorithm;
    }
    return current_->glob(pattern);
}

std::list<std::pair<std::string, std::string>> GlobbingAlgorithmRegistry::algorithmList() const {
    std::list<std::pair<std::string, std::string>> result;
    for (const auto& item : table_) {
        std::string description = item.second.algorithm->description();
        if (item.second.isAlias) {
            description += " (alias)";
        }
        result.emplace_back(item.first, description);
    }
    return result;
}

std::list<std::pair<std::string, std::string>> listGlobbingAlgorithms() {
    GlobbingAlgorithmRegistry registry;
    return registry.algorithmList();
}

std::list<std::string> expandWildcards(const std::string& pattern) {
    std::list<std::string> result;
    const std::string::size_type slash = pattern.rfind('/');
    // The slash stays with the directory, so joining needs no separator: "a/b*" splits into "a/"
    // and "b*", and the match "b1" becomes "a/b1". Wildcards in the directory part are not
    // expanded.
    const std::string directoryPart = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // A pattern that ends in a slash has no name to match and yields nothing.
    if (namePattern.empty()) {
        return result;
    }
    if (!platform::hasWildcard(namePattern)) {
        if (platform::pathExists(pattern)) {
            result.push_back(pattern);
        }
        return result;
    }
    std::vector<std::string> names;
    // A directory that cannot be listed looks to the caller just like one without matches.
    if (!platform::listDirectory(directoryPart, names)) {
        return result;
    }
    // The directory order is arbitrary; sorted matches keep runs reproducible.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (platform::matchesWildcard(namePattern, name)) {
            result.push_back(directoryPart + name);
        }
    }
    return result;
}
