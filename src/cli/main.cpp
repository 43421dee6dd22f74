/*
 * Starts the process, turns the command line into one input list and hands it to
 * runInputsToFusion(). run() sets up process state, signal handling and library message handlers
 * before it parses anything, so later steps already run under them. main() wraps it and turns each
 * escaping exception into a report and exit status 1.
 */
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

#include "cli/colour_setup.h"
#include "cli/diagnostics.h"
#include "cli/exit_cleanup.h"
#include "cli/getopt_self_test.h"
#include "cli/input_list.h"
#include "cli/options.h"
#include "cli/run_sequence.h"
#include "cli/settings.h"
#include "cli/tiff_messages.h"
#include "io/file_error.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

int run(int argc, char** argv) {
    platform::setRoundingToNearest();
    // Every cached image that swaps holds its swap file open; a soft limit below the hard one
    // would stop a large stack for no reason.
    platform::raiseOpenFileLimit();
    installInterruptHandlers();
    // std::exit and a return from main() both run this routine, so the error exits below need no
    // cleanup of their own. A failed registration only warns.
    if (std::atexit(removeIncompleteOutput) != 0) {
        std::cerr << CommandName << ": warning: could not install cleanup routine\n";
    }
    installTiffMessageHandlers();
    installColourLibraryErrorHandler();

    if (!getoptSelfTest()) {
        std::cerr << CommandName << ": cannot reliably parse command line; giving up\n";
        std::exit(1);
    }

    int firstInput = 0;
    // Caught here so that the message names the command line as the cause, instead of the general
    // report in main().
    try {
        firstInput = parseOptions(argc, argv);
    } catch (const std::exception& exception) {
        std::cerr << CommandName << ": error while processing command line options\n"
                  << CommandName << ":     " << exception.what() << "\n";
        std::exit(1);
    }

    refuseUnusableOutputName();
    InputList inputs;
    for (int i = firstInput; i < argc; ++i) {
        InputList argumentInputs;
        expandArgument(argv[i], argumentInputs);
        // Moves the nodes to the end without copying, which keeps argument order.
        inputs.splice(inputs.end(), argumentInputs);
    }
    // inspectInputs() requires a non-empty list; its resolution warning reads the front element.
    if (inputs.empty()) {
        std::cerr << CommandName << ": no input files specified\n";
        std::exit(1);
    }

    return runInputsToFusion(inputs);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes the run (also from the input expansion and inspection) is reported in
    // the program's line format instead of aborting.
    try {
        return run(argc, argv);
    } catch (const FileError& exception) {
        // The specific handlers must stand before std::exception, which would take std::bad_alloc
        // first.
        std::cerr << CommandName << ": " << exception.what() << "\n";
    } catch (const platform::TooManyOpenFiles& exception) {
        std::cerr << CommandName << ": " << exception.what() << "\n";
    } catch (const std::bad_alloc& exception) {
        std::cerr << std::endl
                  << CommandName << ": out of memory\n"
                  << CommandName << ": " << exception.what() << "\n";
    } catch (const std::exception& exception) {
        std::cerr << std::endl
                  << CommandName << ": an exception occured\n"
                  << CommandName << ": " << continuedLines(reportText(exception.what()), CommandName) << "\n";
    } catch (...) {
        std::cerr << std::endl << CommandName << ": an exception occured\n";
    }
    // Reached only after one of the handlers has reported.
    std::exit(1);
}
