// What the library's editor dialogs share: one dialog of each kind per
// process, the wait cursor while they load and save, their pictures, the
// tree items they fill, and their message boxes.
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "usb/device_state_window.h"

namespace mv::kdxusb {

// One editor of a kind per process.
class EditorSlot {
  public:
    // Runs `tmpl` modally with `proc` (which calls opened() at
    // WM_INITDIALOG and closed() at WM_DESTROY): 0 when it has closed, -2
    // when one is open already (it is brought to the front), -3 when the
    // dialog could not be made.
    LONG run(int template_id, const DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param);
    void opened(HWND dialog) { window_.store(dialog); }
    void closed() { window_.store(0); }

  private:
    std::atomic<bool> busy_{false};
    std::atomic<HWND> window_{0};
};

// An editor's dialog: its procedure finds the editor, tells the slot when
// the dialog opens and closes, and hands notices and commands on.
class EditorDialog {
  public:
    explicit EditorDialog(EditorSlot& slot) : slot_(slot) {}
    virtual ~EditorDialog() = default;
    EditorDialog(const EditorDialog&) = delete;
    EditorDialog& operator=(const EditorDialog&) = delete;

    // Runs the dialog modally: the slot's result.
    LONG run(int template_id, const DialogTemplate& tmpl, HWND parent);

  protected:
    virtual void init() = 0;     // WM_INITDIALOG
    virtual void destroy() = 0;  // WM_DESTROY
    virtual void notice(const NMHDR& header, LPARAM l) = 0;
    virtual void command(int id, int code) = 0;

    // Sets a field's text without its change notice counting as typing.
    void fill(int id, const std::string& text);
    bool filling() const { return filling_; }

    HWND dialog_ = 0;

  private:
    static INT_PTR dialog_proc(HWND h, UINT m, WPARAM w, LPARAM l);

    EditorSlot& slot_;
    bool filling_ = false;
};

// Shows the wait cursor while it lives.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HANDLE previous_ = 0;
};

// An image list of 16 x 16 pictures (magenta transparent) from the
// library's bitmaps; `added` tells how many could be added.
HIMAGELIST make_pictures(std::initializer_list<int> bitmaps, int* added = nullptr);

// Tree items.
HTREEITEM tree_insert(HWND tree, HTREEITEM parent, const std::string& text, int image,
                      LPARAM param = 0, HTREEITEM after = TVI_LAST);
void tree_set_text(HWND tree, HTREEITEM item, const std::string& text);
LPARAM tree_param(HWND tree, HTREEITEM item);
HTREEITEM tree_selection(HWND tree);
HTREEITEM tree_parent(HWND tree, HTREEITEM item);
// Depth below the top (0), and position among the siblings.
int tree_depth(HWND tree, HTREEITEM item);
int tree_position(HWND tree, HTREEITEM item);
// Where an item sits: its depth (-1: no item) and its position among its
// siblings at each level below the top item, outermost first.
struct TreePlace {
    int depth = -1;
    std::vector<int> positions;
    int at(std::size_t level) const { return level < positions.size() ? positions[level] : -1; }
};
TreePlace tree_place(HWND tree, HTREEITEM item);
void tree_select(HWND tree, HTREEITEM item);
void tree_delete(HWND tree, HTREEITEM item);

// List view rows of a register's bits: the column texts and pictures.
void list_add_column(HWND list, int index, const char* text, int width);
void list_set_cell(HWND list, int row, int column, const std::string& text, int image);
int list_cell_image(HWND list, int row, int column);
std::string list_cell_text(HWND list, int row, int column);

// The text of a dialog item, and whether it is empty.
std::string item_text(HWND dialog, int id);
void enable(HWND dialog, int id, bool on);
void enable(HWND dialog, std::initializer_list<int> ids, bool on);

// A message box of an editor: a warning (OK), or a question (YES and NO,
// NO by default) that answers true for YES.
void warn(HWND owner, const char* text, const char* caption);
bool ask(HWND owner, const char* text, const char* caption);

}  // namespace mv::kdxusb
