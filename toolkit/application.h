#pragma once
// The toolkit's application object: one per process, made before any form.

#include <memory>

class QApplication;

namespace toolkit {

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop until no form is loaded; returns its exit status.
    int Run();

private:
    std::unique_ptr<QApplication> app_;
};

// Ends the process at once, with status 0.
[[noreturn]] void End();

} // namespace toolkit
