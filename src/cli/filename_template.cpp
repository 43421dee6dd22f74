/*
 * Expands a file-name template in one left-to-right pass. Ordinary characters are copied, and a
 * "%" starts a conversion that is read in fixed order: fill characters, width digits, one
 * conversion letter. Lower-case path letters cut up the input name passed in, while upper-case
 * ones cut up the global OutputFileName, which therefore needs its value before the call. The
 * result is a new string, and unknown letters are reported on the error stream without stopping
 * the expansion.
 */
#include "cli/filename_template.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/path_ops.h"
#include "cli/settings.h"

namespace {

// No file-name component may be longer than this, so a wider field serves no purpose.
const int MaximumWidth = 255;

// Starts at 1 so that 0 still counts as one digit; 10 is divided once and gives 2.
unsigned decimalDigits(unsigned number) {
    unsigned digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// Pads on the left only and never shortens: 7 with '0' and width 3 gives "007", while 1234 with
// width 3 stays "1234".
std::string padded(unsigned number, char fill, unsigned width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), fill);
    }
    return digits;
}

bool isFillCharacter(char c) {
    return c == '0' || std::ispunct(static_cast<unsigned char>(c));
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c));
}

}  // namespace

std::string expandFilenameTemplate(const std::string& fileNameTemplate, unsigned numberOfImages,
                                   const std::string& inputFileName, unsigned index) {
    std::string result;
    const std::string::size_type size = fileNameTemplate.size();
    std::string::size_type i = 0;
    while (i < size) {
        if (fileNameTemplate[i] != '%') {
            result += fileNameTemplate[i];
            ++i;
            continue;
        }
        const std::string::size_type start = i;
        ++i;
        char fill = '0';
        // The last fill character of a run wins. Zeros are taken here too, so a width cannot begin
        // with 0: "%_03i" ends up with fill '0' and width 3.
        while (i < size && isFillCharacter(fileNameTemplate[i])) {
            fill = fileNameTemplate[i];
            ++i;
        }
        bool hasWidth = false;
        int width = 0;
        while (i < size && isDigit(fileNameTemplate[i])) {
            hasWidth = true;
            // Clamping after each digit keeps the product small, so a long digit string cannot
            // overflow int: "300" goes 3, 30, 255.
            width = std::min(MaximumWidth, width * 10 + (fileNameTemplate[i] - '0'));
            ++i;
        }
        if (i == size) {
            result += fileNameTemplate.substr(start);  // unfinished conversion: kept as written
            break;
        }
        const char conversion = fileNameTemplate[i];
        ++i;
        switch (conversion) {
        case 'i':
            // Indexes end at numberOfImages - 1, so ten images need one digit here but two for
            // 'n'. The test for 0 keeps the unsigned subtraction from wrapping round to a
            // ten-digit number.
            result += padded(index, fill,
                             hasWidth ? width : decimalDigits(numberOfImages == 0 ? 0 : numberOfImages - 1));
            break;
        case 'n':
            result += padded(index + 1, fill, hasWidth ? width : decimalDigits(numberOfImages));
            break;
        case 'p': result += inputFileName; break;
        case 'd': result += directoryOf(inputFileName); break;
        case 'b': result += baseNameOf(inputFileName); break;
        case 'f': result += stemOf(inputFileName); break;
        case 'e': result += extensionOf(inputFileName); break;
        case 'P': result += OutputFileName; break;
        case 'D': result += directoryOf(OutputFileName); break;
        case 'B': result += baseNameOf(OutputFileName); break;
        case 'F': result += stemOf(OutputFileName); break;
        case 'E': result += extensionOf(OutputFileName); break;
        case '%': result += '%'; break;
        default: {
            const unsigned char code = static_cast<unsigned char>(conversion);
            std::cerr << CommandName << ": warning: ignoring unknown variable character ";
            if (std::isprint(code)) {
                std::cerr << "'" << conversion << "'";
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
                std::cerr << hex;
            }
            std::cerr << " in\n"
                      << CommandName << ": warning:     filename template \"" << fileNameTemplate << "\"\n";
            break;
        }
        }
    }
    return result;
}
