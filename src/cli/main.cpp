#include <iostream>

#include "cli/settings.h"

int main() {
    std::cerr << CommandName << ": fusion is not yet available\n";
    return 1;
}
