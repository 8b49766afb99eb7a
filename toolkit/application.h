#pragma once
// The toolkit's application object: one per process, made before any form.

#include <memory>
#include <string>

class QCoreApplication;

namespace toolkit {

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop until no form is loaded; returns its exit status.
    int run();

private:
    void loadQtTranslation();
    std::unique_ptr<QCoreApplication> app_;
};

// The file named by the first command-line argument (relative to the current directory) as a
// clean absolute path, when it names an existing regular file; the empty text otherwise.
std::string commandLineFile();

// Ends the process at once, with status 0 unless told otherwise.
[[noreturn]] void End(int status = 0);

} // namespace toolkit
