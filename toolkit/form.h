#pragma once
// A window of the forms runtime: loaded, shown (modeless or modal over an owner), hidden and
// unloaded by the program; its handlers run on the UI thread.
#include "toolkit/style.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class QWidget;

namespace toolkit {

class Control;
class CommandButton;

constexpr int vbModeless = 0;
constexpr int vbModal = 1;

// Why a window is about to close.
constexpr int vbFormControlMenu = 0; // the user closed it from its frame
constexpr int vbFormCode = 1; // the program unloaded it
constexpr int vbAppWindows = 2; // the session is ending

enum class Picture { None, ProgramIcon, AboutIcon, SplashLogo };

struct FormStyle {
    double width = 0; // outer size, twips
    double height = 0;
    bool fixedDialog = false; // dialog border instead of a single fixed one
    bool titleBar = true; // false: no caption, no system menu, no caption buttons
    bool minButton = false;
    bool showInTaskbar = true;
    bool keyPreview = false;
    bool acceptFileDrops = false; // local files dropped on the window go to Form_FileDropped
    enum class Position { Manual, CenterOwner, CenterScreen } startUpPosition = Position::Manual;
    Font font { "ＭＳ ゴシック", 9 };
    Picture icon = Picture::ProgramIcon;
};

class Form {
public:
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    // Runs Form_Load; the window stays hidden. A form loads once.
    void Load();
    // vbModeless returns at once; vbModal returns when the window is hidden or closed, the
    // owner taking no input meanwhile. Loads the form first if needed.
    void Show(int modal = vbModeless, Form* owner = nullptr);
    void Hide();
    // Raises Form_QueryUnload with vbFormCode, then closes the window and destroys it later,
    // so a handler of this form may unload it. Unloading the last form ends the event loop.
    void Unload();
    // Draws the window now, before any event loop runs.
    void repaint();
    // Brings a shown window to the front, restored if minimised, and gives it the input focus.
    void activate();

    bool loaded() const;
    bool Visible() const;

    // Outer position in twips; the value set is kept as given and rounded only to place pixels.
    // Where the window system cannot report it (Wayland), the value set is what it reads. A
    // window first shown where no part of its title bar is on any screen comes onto the nearest.
    double Left() const;
    double Top() const;
    void SetLeft(double twips);
    void SetTop(double twips);

    void SetCaption(const std::string& caption);
    std::string Caption() const;

    // The top-level QWidget*, or null once unloaded.
    void* hWnd() const;

    // Deletes the form once none of its handlers runs any more, and nulls the reference.
    static void release(Form*& form);
    // True while at least one form is loaded.
    static bool anyLoaded();

protected:
    explicit Form(const FormStyle& style);

    virtual void Form_Load() { }
    // Only with keyPreview: every character typed in the window, before the focused control
    // gets it. What is left in KeyAscii is what the control then gets; 0 swallows the key.
    virtual void Form_KeyPress(std::int16_t& /*KeyAscii*/) { }
    virtual void Form_QueryUnload(int& /*Cancel*/, int /*UnloadMode*/) { }
    // Only with acceptFileDrops: the full path of the first of the files dropped, a local one.
    // Called from the event loop once the drop itself has been answered.
    virtual void Form_FileDropped(const std::string& /*path*/) { }

    // Focus order of the controls; those that take no focus are skipped.
    void setTabOrder(std::initializer_list<Control*> controls);

private:
    friend class Control;
    friend class CommandButton;
    friend class FormWindow;
    friend class FormKeys;
    friend class HandlerScope;
    friend void endSession();
    friend void deleteReleasedForms(bool all);
    struct Impl;

    QWidget* client() const;
    void registerButton(CommandButton* button, bool isDefault, bool isCancel);
    void fitClientArea();
    void destroyWindow();
    void closeRequested(bool& accept);
    void placeOnScreen(Form* owner);
    void keepTitleBarReachable();

    std::unique_ptr<Impl> impl_;
};

// Every loaded form gets Form_QueryUnload with vbAppWindows and is unloaded: nothing is saved.
void endSession();

} // namespace toolkit
