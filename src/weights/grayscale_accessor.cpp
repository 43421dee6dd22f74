/*
 * Resolves the grayscale projector setting into a projector kind and, for the channel mixer, three
 * weights that project() applies without dividing. The base-class constructor runs
 * selectProjector, which fills the name table, looks up the lower-cased setting and, only on a
 * miss, parses it as a mixer with arguments. A rejected setting prints to std::cerr and exits, so
 * the constructor returns only once kind is set.
 */
#include "weights/grayscale_accessor.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/settings.h"

namespace {

const char* const channelMixerName = "channel-mixer";

bool isSeparator(char c) { return c == ';' || c == ':' || c == '/'; }

// "channel-mixer", then three times a run of separators and a number as the C library reads
// a double; whatever follows the third number is ignored.  Runs of any length are skipped in
// place, so no field has a size limit.
bool scanChannelMixer(const std::string& text, double weights[3]) {
    const std::size_t prefix = std::strlen(channelMixerName);
    if (text.compare(0, prefix, channelMixerName) != 0) {
        return false;
    }
    const char* p = text.c_str() + prefix;
    for (int i = 0; i < 3; ++i) {
        // At least one separator must precede each number: "channel-mixer0.3" stops here, and so
        // does "channel-mixer:0.3:0.59", at its missing third number.
        if (!isSeparator(*p)) {
            return false;
        }
        while (isSeparator(*p)) {
            ++p;
        }
        char* end = nullptr;
        weights[i] = std::strtod(p, &end);
        // strtod leaves end at p when it converts nothing, as for the "x" in
        // "channel-mixer:0.3:x:1".
        if (end == p) {
            return false;
        }
        p = end;
    }
    return true;
}

[[noreturn]] void fail() { std::exit(1); }

}  // namespace

std::string defaultGrayProjectorName() { return "average"; }

void checkChannelWeights(double red, double green, double blue) {
    const double weights[3] = {red, green, blue};
    const char* const names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        // A weight that is not a number or infinite makes the projection meaningless too.
        if (!(weights[i] >= 0.0) || std::isinf(weights[i])) {
            std::cerr << CommandName << ": nonsensical weight of " << names[i] << " channel (" << weights[i] << ")"
                      << std::endl;
            fail();
        }
    }
    // No weight is negative by now, so a zero sum means all three are zero; selectProjector would
    // divide by it.
    if (red + green + blue == 0.0) {
        std::cerr << CommandName << ": sum of channel weights is zero" << std::endl;
        fail();
    }
}

void GrayscaleProjection::fillNameTable() {
    nameTable["average"] = Average;
    nameTable["l-star"] = LStar;
    nameTable["lightness"] = Lightness;
    nameTable["value"] = Value;
    nameTable["luminance"] = Luminance;
    nameTable[channelMixerName] = ChannelMixer;
}

void GrayscaleProjection::selectProjector() {
    fillNameTable();
    if (GrayscaleProjector.empty()) {
        kind = nameTable[defaultGrayProjectorName()];
        return;
    }
    std::string name(GrayscaleProjector);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto known = nameTable.find(name);
    if (known != nameTable.end()) {
        // Only the bare name matches the table; with arguments appended the lookup misses and the
        // scan below takes over.
        if (known->second == ChannelMixer) {
            std::cerr << CommandName << ": \"channel-mixer\" is a grayscale projector requiring\n"
                      << CommandName << ":      arguments like e.g. \"channel-mixer:0.30:0.59:0.11\"" << std::endl;
            fail();
        }
        kind = known->second;
        return;
    }
    double weights[3];
    if (!scanChannelMixer(name, weights)) {
        std::cerr << CommandName << ": unknown grayscale projector \"" << GrayscaleProjector << "\"" << std::endl;
        fail();
    }
    checkChannelWeights(weights[0], weights[1], weights[2]);
    kind = ChannelMixer;
    // Weights need not sum to one on input: 2:1:1 has sum 4 and is stored as 0.5, 0.25 and 0.25.
    const double sum = (weights[0] + weights[1]) + weights[2];
    redWeight = weights[0] / sum;
    greenWeight = weights[1] / sum;
    blueWeight = weights[2] / sum;
}
