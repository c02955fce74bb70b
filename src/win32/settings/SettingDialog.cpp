#include "win32/settings/SettingDialog.h"

#include "check/Payload.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/WideText.h"
#include "settings/SettingFields.h"
#include "settings/Settings.h"
#include "win32/Handles.h"
#include "win32/WindowProc.h"
#include "win32/settings/SettingResource.h"
#include "win32/settings/TabControl.h"

#include <algorithm>
#include <vector>

platform::Seam<BOOL(OPENFILENAMEW&)> CSettingPage1::s_getOpenFileName([](OPENFILENAMEW& ofn) {
    return ::GetOpenFileNameW(&ofn);
});

namespace {

constexpr int kListFileIds[NUM_LISTS] = {IDC_LISTFILE1, IDC_LISTFILE2, IDC_LISTFILE3,
                                         IDC_LISTFILE4};
constexpr int kBrowseIds[NUM_LISTS] = {IDC_BROWSE1, IDC_BROWSE2, IDC_BROWSE3, IDC_BROWSE4};
constexpr int kSleipnirIds[NUM_LISTS] = {IDC_SLEIPNIR1, IDC_SLEIPNIR2, IDC_SLEIPNIR3,
                                         IDC_SLEIPNIR4};

HINSTANCE resources() { return ::GetModuleHandleW(nullptr); }

std::wstring windowText(HWND hWnd)
{
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The fields of one page, read (save) or written (load) in the order of the calls. A refused
// field shows its message and gets the focus with its text selected; the fields read before
// it keep their new values.
class DataExchange
{
public:
    DataExchange(HWND page, bool save) : m_page(page), m_save(save) {}

    bool Check(int id, bool& value)
    {
        if (m_save)
            value = ::IsDlgButtonChecked(m_page, id) == BST_CHECKED;
        else
            ::CheckDlgButton(m_page, id, value ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }

    // Host names and URLs are kept as bytes of the system's code page, as the settings file
    // and the request line take them.
    bool Text(int id, std::string& value)
    {
        if (m_save)
            value = platform::CodePageFromWide(windowText(item(id))).bytes;
        else
            ::SetWindowTextW(item(id), platform::WideFromCodePage({value}).c_str());
        return true;
    }

    // A path is kept whole, whatever its script: the system opens it by its wide name.
    bool Path(int id, std::string& value)
    {
        if (m_save)
            value = platform::Utf8FromWide(windowText(item(id)));
        else
            ::SetWindowTextW(item(id), platform::WideFromUtf8(value).c_str());
        return true;
    }

    // A text that becomes part of the test URL: refused as UrlFieldProblem says.
    bool UrlText(int id, std::string& value)
    {
        if (!m_save)
            return Text(id, value);
        const std::string text = platform::CodePageFromWide(windowText(item(id))).bytes;
        if (!Accept(id, UrlFieldProblem(text)))
            return false;
        value = text;
        return true;
    }

    bool Int(int id, int& value, IntRange range)
    {
        if (!m_save) {
            ::SetWindowTextW(item(id), platform::WideFromUtf8(FormatIntField(value)).c_str());
            return true;
        }
        return Accept(id, ReadIntField(platform::Utf8FromWide(windowText(item(id))), range, value));
    }

    bool Double(int id, double& value, DoubleRange range)
    {
        if (!m_save) {
            ::SetWindowTextW(item(id), platform::WideFromUtf8(FormatDoubleField(value)).c_str());
            return true;
        }
        return Accept(id,
                      ReadDoubleField(platform::Utf8FromWide(windowText(item(id))), range, value));
    }

    // The radio buttons `first`..`last` as the index of the one chosen, -1 for none.
    bool Radio(int first, int last, int& value)
    {
        if (m_save) {
            value = -1;
            for (int id = first; id <= last; ++id)
                if (::IsDlgButtonChecked(m_page, id) == BST_CHECKED)
                    value = id - first;
        } else {
            for (int id = first; id <= last; ++id)
                ::CheckDlgButton(m_page, id, id - first == value ? BST_CHECKED : BST_UNCHECKED);
        }
        return true;
    }

private:
    HWND item(int id) const { return ::GetDlgItem(m_page, id); }

    bool Accept(int id, const std::optional<std::string>& refusal)
    {
        if (!refusal)
            return true;
        platform::ShowMessageBox(*refusal);
        // Through the settings dialog, whose controls the page's are, so that its default
        // button stays right; a field that takes the focus this way has its text selected.
        const HWND field = item(id);
        ::SendMessageW(::GetParent(m_page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        ::SendMessageW(field, EM_SETSEL, 0, -1);
        return false;
    }

    HWND m_page;
    bool m_save;
};

// The templates are laid out for one font's widths; a Japanese Windows has several Gothic
// faces behind the dialog's font name, and some are wider. A one-line label is widened to
// what its text needs in the font the dialog really got, within its page, so it is never
// cut; labels that wrap have room for their lines in every one of them.
void fitLabelsToText(HWND page)
{
    RECT pageRect = {};
    ::GetClientRect(page, &pageRect);
    for (HWND c = ::GetWindow(page, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = L"";
        ::GetClassNameW(c, cls, 16);
        if (::lstrcmpiW(cls, L"Static") != 0)
            continue;
        const std::wstring text = windowText(c);
        RECT r = {};
        ::GetWindowRect(c, &r);
        ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        TEXTMETRICW tm = {};
        SIZE need = {};
        {
            const win::WindowDC dc(c);
            const win::ScopedSelect font(
                dc.get(), reinterpret_cast<HFONT>(::SendMessageW(c, WM_GETFONT, 0, 0)));
            ::GetTextMetricsW(dc.get(), &tm);
            ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &need);
        }
        const int width = r.right - r.left;
        if (r.bottom - r.top >= 2 * tm.tmHeight || need.cx <= width)
            continue;
        const int widened = std::min<int>(need.cx, pageRect.right - r.left);
        ::SetWindowPos(c, nullptr, 0, 0, widened, r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// A dialog stands in the middle of the window it belongs to, as the version box does, and
// wholly on the screen that window is on.
void centerOnOwner(HWND dialog)
{
    const HWND owner = ::GetWindow(dialog, GW_OWNER);
    RECT o = {}, d = {};
    if (!owner || !::GetWindowRect(owner, &o) || !::GetWindowRect(dialog, &d))
        return;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    const LONG w = d.right - d.left, h = d.bottom - d.top;
    const LONG x = std::clamp<LONG>(o.left + (o.right - o.left - w) / 2, work.left,
                                    std::max(work.left, work.right - w));
    const LONG y = std::clamp<LONG>(o.top + (o.bottom - o.top - h) / 2, work.top,
                                    std::max(work.top, work.bottom - h));
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages, as in the system's own tabbed dialogs. The
// dialog manager would take Tab for a move of the focus before the dialog saw it, so the
// keys are caught in the modal loop's message filter.
thread_local CSettingDialog* t_modalDialog = nullptr;

LRESULT CALLBACK ctrlTabFilter(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    CSettingDialog* dialog = t_modalDialog;
    if (code == MSGF_DIALOGBOX && dialog && dialog->m_hWnd && msg->message == WM_KEYDOWN &&
        msg->wParam == VK_TAB && (::GetKeyState(VK_CONTROL) & 0x8000) &&
        (msg->hwnd == dialog->m_hWnd || ::IsChild(dialog->m_hWnd, msg->hwnd))) {
        dialog->TurnPage((::GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1);
        return TRUE;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

INT_PTR CALLBACK CDialogWindow::StaticProc(HWND hWnd, UINT msg, WPARAM wParam,
                                           LPARAM lParam) noexcept
{
    CDialogWindow* self;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialogWindow*>(lParam);
        self->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<CDialogWindow*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    }
    if (!self)
        return FALSE;
    // An exception stops here, before the system's frames; the message loop throws it again.
    const INT_PTR result =
        win::StopExceptions([&] { return self->DialogProc(msg, wParam, lParam); }, INT_PTR{FALSE});
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    return result;
}

bool CSettingPage::Create(HWND dialog, int templateId)
{
    return ::CreateDialogParamW(resources(), MAKEINTRESOURCEW(templateId), dialog, StaticProc,
                                reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CSettingPage::DialogProc(UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        tabctrl::UseTabBackground(m_hWnd);
        fitLabelsToText(m_hWnd);
        UpdateData(false);
        return FALSE; // the settings dialog decides where the focus goes
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

bool CSettingPage1::UpdateData(bool save)
{
    DataExchange dx(m_hWnd, save);
    for (int i = 0; i < NUM_LISTS; ++i)
        dx.Check(kSleipnirIds[i], m_bSleipnir[i]);
    for (int i = 0; i < NUM_LISTS; ++i)
        dx.Path(kListFileIds[i], m_strListFile[i]);
    return true;
}

bool CSettingPage1::IsSleipnirFile(const std::string& path) { return HasSleipnirHeader(path); }

void CSettingPage1::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    for (int row = 0; row < NUM_LISTS; ++row)
        if (id == kBrowseIds[row])
            OnBrowse(row);
}

void CSettingPage1::OnBrowse(int row)
{
    // The page's member, not what the edit shows now, is where the file dialog starts.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring initial = platform::WideFromUtf8(m_strListFile[row]);
    initial.copy(file.data(), file.size() - 1);

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    // Modal to the settings dialog, which is what the program's active window is now.
    ofn.hwndOwner = ::GetParent(m_hWnd);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!s_getOpenFileName(ofn))
        return;
    file.back() = L'\0';
    m_strListFile[row] = platform::Utf8FromWide(ofn.lpstrFile);
    m_bSleipnir[row] = IsSleipnirFile(m_strListFile[row]);
    // Every field of the page shows its member again, also those typed into meanwhile.
    UpdateData(false);
}

bool CSettingPage2::UpdateData(bool save)
{
    DataExchange dx(m_hWnd, save);
    return dx.Int(IDC_SERVER_PORT, m_nServerPort, kPortRange) &&
           dx.UrlText(IDC_HOST_ADDR, m_strHostAddr) && dx.UrlText(IDC_SERVER_URL, m_strServerURL) &&
           dx.Radio(IDC_OUTSIDE_SERVER, IDC_THIS_MACHINE, m_nServerMode);
}

void CSettingPage2::OnCommand(int id, int code)
{
    if (id == IDC_MAKE_TESTFILE && code == BN_CLICKED)
        OnMakeTestFile();
}

void CSettingPage2::OnMakeTestFile() { WriteTestFileForUpload(m_strUploadDir); }

bool CSettingPage3::UpdateData(bool save)
{
    DataExchange dx(m_hWnd, save);
    return dx.Int(IDC_REPEAT, m_nRepeat, kRepeatRange) &&
           dx.Double(IDC_NG_PERCENT, m_dNgPercent, kNgPercentRange) &&
           dx.Int(IDC_MAX_THREADS, m_nMaxThreads, kMaxThreadsRange) &&
           dx.Double(IDC_SLOW_SEC, m_dSlowSec, kSlowSecRange) &&
           dx.Double(IDC_TIMEOUT, m_dTimeout, kTimeoutRange);
}

INT_PTR CSettingDialog::DoModal(HWND owner)
{
    tabctrl::Register();
    CSettingDialog* const outer = t_modalDialog;
    t_modalDialog = this;
    const HHOOK filter =
        ::SetWindowsHookExW(WH_MSGFILTER, ctrlTabFilter, nullptr, ::GetCurrentThreadId());
    const INT_PTR result = ::DialogBoxParamW(resources(), MAKEINTRESOURCEW(IDD_SETTING), owner,
                                             StaticProc, reinterpret_cast<LPARAM>(this));
    if (filter)
        ::UnhookWindowsHookEx(filter);
    t_modalDialog = outer;
    return result == IDOK ? IDOK : IDCANCEL;
}

CSettingPage* CSettingDialog::Page(int index)
{
    switch (index) {
    case 0:
        return &m_page1;
    case 1:
        return &m_page2;
    case 2:
        return &m_page3;
    default:
        return nullptr;
    }
}

INT_PTR CSettingDialog::DialogProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
        if (nm->idFrom != IDC_SETTING_TAB)
            return FALSE;
        LRESULT result;
        if (nm->code == tabctrl::kSelChanging)
            result = OnSelchangingTab();
        else if (nm->code == tabctrl::kSelChange)
            result = OnSelchangeTab();
        else
            return FALSE;
        ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const auto control = reinterpret_cast<HWND>(lParam);
        // Enter on a page's focused button is reported here, to the dialog that runs the
        // keyboard; the button belongs to its page.
        if (control && ::GetParent(control) != m_hWnd && ::IsChild(m_hWnd, control)) {
            ::SendMessageW(::GetParent(control), WM_COMMAND, wParam, lParam);
            return TRUE;
        }
        if (id == IDOK) {
            OnOK();
            return TRUE;
        }
        if (id == IDCANCEL) {
            ::EndDialog(m_hWnd, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

BOOL CSettingDialog::OnInitDialog()
{
    m_tab = Item(IDC_SETTING_TAB);
    const wchar_t* const names[] = {L"必須1", L"必須2", L"その他"};
    for (int i = 0; i < 3; ++i)
        tabctrl::InsertItem(m_tab, i, names[i]);
    tabctrl::SetCurSel(m_tab, 0);
    tabctrl::AskBeforeKeyboardChange(m_tab);

    m_page1.Create(m_hWnd, IDD_SETTING_PAGE1);
    m_page2.Create(m_hWnd, IDD_SETTING_PAGE2);
    m_page3.Create(m_hWnd, IDD_SETTING_PAGE3);

    // 10, 30 pixels at the usual 96 dots per inch, below the tabs; further at a larger
    // setting, as the dialog's dialog units grow with it.
    const win::WindowDC screen(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    const int x = ::MulDiv(10, dpi, 96);
    const int y = ::MulDiv(30, dpi, 96);
    for (int i = 0; i < 3; ++i)
        ::SetWindowPos(Page(i)->m_hWnd, HWND_TOP, x, y, 0, 0,
                       SWP_NOSIZE | SWP_NOACTIVATE | (i == 0 ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    centerOnOwner(m_hWnd);
    return TRUE;
}

void CSettingDialog::TurnPage(int step)
{
    if (!tabctrl::StepSelection(m_tab, step))
        return;
    // The focus goes with the page: to its first field, never left on a hidden one.
    if (CSettingPage* page = Page(tabctrl::GetCurSel(m_tab)))
        if (const HWND first = ::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE))
            ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
}

BOOL CSettingDialog::OnSelchangingTab()
{
    CSettingPage* page = Page(tabctrl::GetCurSel(m_tab));
    return page && !page->UpdateData(true);
}

LRESULT CSettingDialog::OnSelchangeTab()
{
    const int selected = tabctrl::GetCurSel(m_tab);
    for (int i = 0; i < 3; ++i)
        ::ShowWindow(Page(i)->m_hWnd, SW_HIDE);
    if (CSettingPage* page = Page(selected))
        ::ShowWindow(page->m_hWnd, SW_SHOW);
    return 0;
}

void CSettingDialog::OnOK()
{
    // The first page that refuses keeps the dialog open; the tab stays where it is, so the
    // field with the focus may lie on a page not shown.
    if (m_page1.UpdateData(true) && m_page2.UpdateData(true) && m_page3.UpdateData(true))
        ::EndDialog(m_hWnd, IDOK);
}

bool RunSettingDialog(HWND owner, SettingsPages& pages)
{
    CSettingDialog dialog;
    ExchangeSettingPages(dialog, pages, false);
    if (dialog.DoModal(owner) != IDOK)
        return false;
    ExchangeSettingPages(dialog, pages, true);
    return true;
}
