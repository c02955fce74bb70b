/*
 * Runs the tabbed settings dialog and moves values between its controls and the page members. Each
 * page's UpdateData passes its fields through a PageExchange, which fills the controls from the
 * members when save is false and reads them back when it is true, stopping at a refused field. The
 * dialog loads all three pages in OnInitDialog, saves the page being left when another tab is
 * requested, and saves all three in accept. The members must be filled before OnInitDialog, and
 * they keep values saved on a tab change even if the dialog is then cancelled.
 */
#include "ui/SettingDialog.h"

#include "document/SettingsPages.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"
#include "settings/SettingFields.h"
#include "settings/Settings.h"
#include "ui/FileDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdlib>

platform::Seam<QString(QWidget*, const QString&)> CSettingPage1::s_openFileName(
    [](QWidget* parent, const QString& initial) { return GetOpenFileName(parent, initial); });

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* edit(int width = 0)
{
    auto* e = new QLineEdit;
    // A width of 0 leaves the field's size to the layout.
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

std::string trimmed(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

// A button on a page. It never becomes the dialog's default, so Enter in any field of any
// page reaches OK; Enter presses it only while it has the focus, as Space does.
class PageButton : public QPushButton
{
public:
    explicit PageButton(const QString& text) : QPushButton(text) { setAutoDefault(false); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The Enter key of the keypad carries KeypadModifier, so that flag is masked out below;
        // Enter with Ctrl, Shift or Alt goes to the base class.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            // Returning with the event still accepted keeps it from travelling on to the dialog,
            // where Enter would press OK.
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

// The message comes first, then the field gets the focus with its text selected, so that typing
// replaces the refused entry. The result is false in every case, so callers can return it directly
// to stop their page.
bool PageExchange::Fail(QLineEdit* field, const std::string& message)
{
    platform::ShowMessageBox(message);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return false;
}

// The text is taken as typed, neither trimmed nor checked, so this exchange cannot fail.
bool PageExchange::Text(QLineEdit* field, std::string& value)
{
    if (m_save)
        value = field->text().toStdString();
    else
        field->setText(qs(value));
    return true;
}

bool PageExchange::UrlText(QLineEdit* field, std::string& value)
{
    if (!m_save)
        return Text(field, value);
    // The check sees the raw text, surrounding spaces included, and the value changes only after
    // it has passed.
    const std::string text = field->text().toStdString();
    if (const std::optional<std::string> problem = UrlFieldProblem(text))
        return Fail(field, *problem);
    value = text;
    return true;
}

bool PageExchange::Check(QCheckBox* box, bool& value)
{
    if (m_save)
        value = box->isChecked();
    else
        box->setChecked(value);
    return true;
}

bool PageExchange::Int(QLineEdit* field, int& value, IntRange range)
{
    if (!m_save) {
        field->setText(QString::fromStdString(FormatIntField(value)));
        return true;
    }
    // Surrounding spaces are cut first, so " 80 " is read as "80". A returned message means the
    // entry was refused; none means it was accepted.
    if (const auto message = ReadIntField(trimmed(field), range, value))
        return Fail(field, *message);
    return true;
}

bool PageExchange::Double(QLineEdit* field, double& value, DoubleRange range)
{
    if (!m_save) {
        field->setText(QString::fromStdString(FormatDoubleField(value)));
        return true;
    }
    if (const auto message = ReadDoubleField(trimmed(field), range, value))
        return Fail(field, *message);
    return true;
}

CSettingPage1::CSettingPage1(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u("ﾌﾟﾛｸｼのﾘｽﾄ")), 0, 0);
    grid->addWidget(new QLabel(u("Sleipnirﾓｰﾄﾞ")), 0, 2, Qt::AlignHCenter);
    // List i sits in grid row i + 1, because row 0 holds the headings. The click handler captures
    // i by value, so each button keeps its own row after the loop has moved on.
    for (int i = 0; i < NUM_LISTS; ++i) {
        m_edit[i] = edit();
        m_edit[i]->setMinimumWidth(180);
        auto* browse = new PageButton(u("参照..."));
        m_check[i] = new QCheckBox;
        grid->addWidget(m_edit[i], i + 1, 0);
        grid->addWidget(browse, i + 1, 1);
        grid->addWidget(m_check[i], i + 1, 2, Qt::AlignHCenter);
        QObject::connect(browse, &QPushButton::clicked, this, [this, i] { OnBrowse(i); });
    }
    auto* note = new QGroupBox(u("注意"));
    auto* noteText =
        new QLabel(u("SleipnirﾓｰﾄﾞにしてもHTTPﾌﾟﾛｸｼのURLとﾎﾟｰﾄ以外のﾌﾟﾛｸｼ情報はすべて消去されます。"
                     "よくわからない人は元ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟを取ってから使ってください。"));
    noteText->setWordWrap(true);
    auto* noteLayout = new QVBoxLayout(note);
    noteLayout->addWidget(noteText);
    auto* page = new QVBoxLayout(this);
    page->addLayout(grid);
    page->addSpacing(8);
    page->addWidget(note);
    page->addStretch(1);
}

// Neither kind of exchange used here can fail, so this page never holds back a tab change or OK.
bool CSettingPage1::UpdateData(bool save)
{
    PageExchange dx(save);
    for (int i = 0; i < NUM_LISTS; ++i)
        dx.Check(m_check[i], m_bSleipnir[i]);
    for (int i = 0; i < NUM_LISTS; ++i)
        dx.Text(m_edit[i], m_strListFile[i]);
    return true;
}

bool CSettingPage1::IsSleipnirFile(const std::string& path) { return HasSleipnirHeader(path); }

void CSettingPage1::OnBrowse(int row)
{
    const QString chosen = s_openFileName(this, qs(m_strListFile[row]));
    // An empty path means that nothing was chosen, and the row stays as it was.
    if (chosen.isEmpty())
        return;
    m_strListFile[row] = chosen.toStdString();
    // The format is found from the chosen file itself, and the reload below brings the row's check
    // box into line with it.
    m_bSleipnir[row] = IsSleipnirFile(m_strListFile[row]);
    UpdateData(false);
}

CSettingPage2::CSettingPage2(QWidget* parent) : QWidget(parent)
{
    m_outside = new QRadioButton(u("外部のｻｰﾊﾞｰを使用する"));
    m_thisMachine = new QRadioButton(u("このﾏｼﾝをｻｰﾊﾞｰにする"));
    // The two radio buttons end up in different group boxes, and Qt makes buttons exclusive by
    // themselves only under the same parent. This group is what ties them together.
    m_group = new QButtonGroup(this);
    // The ids double as the values of m_nServerMode: 0 for the outside server, 1 for this machine.
    m_group->addButton(m_outside, 0);
    m_group->addButton(m_thisMachine, 1);
    m_serverUrl = edit();
    m_hostAddr = edit();
    m_port = edit(64);
    auto* makeFile = new PageButton(u("ｱｯﾌﾟﾛｰﾄﾞ用Quorvantelix.zipの作成"));
    QObject::connect(makeFile, &QPushButton::clicked, this, [this] { OnMakeTestFile(); });

    auto* outside = new QGroupBox;
    auto* o = new QGridLayout(outside);
    o->addWidget(m_outside, 0, 0, 1, 4);
    o->addWidget(new QLabel(u("ﾃｽﾄﾌｧｲﾙ(Quorvantelix.zip)のURLまたはIPｱﾄﾞﾚｽ")), 1, 0, 1, 4);
    // The scheme and the file name are fixed labels around the field, so the field holds only the
    // part between them.
    o->addWidget(new QLabel(QStringLiteral("http://")), 2, 0);
    o->addWidget(m_serverUrl, 2, 1, 1, 2);
    o->addWidget(new QLabel(QStringLiteral("/Quorvantelix.zip")), 2, 3);
    o->addWidget(makeFile, 3, 1, 1, 3, Qt::AlignRight);
    o->setColumnStretch(1, 1);

    auto* local = new QGroupBox;
    auto* l = new QGridLayout(local);
    l->addWidget(m_thisMachine, 0, 0, 1, 2);
    l->addWidget(new QLabel(u("このﾏｼﾝのURLまたはIPｱﾄﾞﾚｽ")), 1, 0);
    // The limits in this label are only text; kPortRange is what UpdateData enforces, so change
    // both together.
    l->addWidget(new QLabel(u("ﾎﾟｰﾄ ( 1024 - 65535 )")), 1, 1);
    l->addWidget(m_hostAddr, 2, 0);
    l->addWidget(m_port, 2, 1, Qt::AlignLeft);
    l->setColumnStretch(0, 1);

    auto* page = new QVBoxLayout(this);
    page->addWidget(outside);
    page->addWidget(local);
    page->addStretch(1);
}

// Fields are handled one after another, and a refusal leaves the earlier ones saved: if the server
// URL is refused, the host address has already been stored. The server mode is read only once all
// three fields have passed.
bool CSettingPage2::UpdateData(bool save)
{
    PageExchange dx(save);
    if (!dx.Int(m_port, m_nServerPort, kPortRange))
        return false;
    if (!dx.UrlText(m_hostAddr, m_strHostAddr) || !dx.UrlText(m_serverUrl, m_strServerURL))
        return false;
    if (save) {
        // With neither button chosen checkedId() gives -1, which is also the member's starting
        // value.
        m_nServerMode = m_group->checkedId();
    } else {
        // "Neither chosen" needs the group to let go of its exclusive choice for a moment.
        m_group->setExclusive(false);
        m_outside->setChecked(m_nServerMode == 0);
        m_thisMachine->setChecked(m_nServerMode == 1);
        m_group->setExclusive(true);
    }
    return true;
}

// The directory comes from whoever fills the members; no control on this page sets it.
void CSettingPage2::OnMakeTestFile() { WriteTestFileForUpload(m_strUploadDir); }

// As on the second page, the ranges shown in the labels are plain text, while the limits enforced
// are the ones passed in UpdateData. A change to one needs the same change in the other.
CSettingPage3::CSettingPage3(QWidget* parent) : QWidget(parent)
{
    m_timeout = edit(70);
    m_repeat = edit(70);
    m_maxThreads = edit(70);
    m_slowSec = edit(50);
    m_ngPercent = edit(50);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u("ﾀｲﾑｱｳﾄ ( 10 - 100 sec)")), 0, 0);
    grid->addWidget(m_timeout, 0, 1);
    grid->addWidget(new QLabel(u("繰り返し数 ( 1 - 10 )")), 1, 0);
    grid->addWidget(m_repeat, 1, 1);
    grid->addWidget(new QLabel(u("同時ﾁｪｯｸ ( 1 - 10 )")), 2, 0);
    grid->addWidget(m_maxThreads, 2, 1);
    grid->setColumnStretch(2, 1);
    auto* thresholds = new QGridLayout;
    thresholds->addWidget(m_slowSec, 0, 0);
    thresholds->addWidget(new QLabel(u("秒以上かかったﾌﾟﾛｸｼはSLOWとする ( 0 - 100 )")), 0, 1);
    thresholds->addWidget(m_ngPercent, 1, 0);
    thresholds->addWidget(new QLabel(u("％未満の成功率はNGとする ( 0 - 100 )")), 1, 1);
    thresholds->setColumnStretch(1, 1);
    auto* page = new QVBoxLayout(this);
    page->addSpacing(12);
    page->addLayout(grid);
    page->addSpacing(16);
    page->addLayout(thresholds);
    page->addStretch(1);
}

bool CSettingPage3::UpdateData(bool save)
{
    PageExchange dx(save);
    // The && chain stops at the first refused field, so the user gets one message at a time. The
    // order differs from the screen: the repeat count is checked first and the timeout, the
    // topmost field, last.
    return dx.Int(m_repeat, m_nRepeat, kRepeatRange) &&
           dx.Double(m_ngPercent, m_dNgPercent, kNgPercentRange) &&
           dx.Int(m_maxThreads, m_nMaxThreads, kMaxThreadsRange) &&
           dx.Double(m_slowSec, m_dSlowSec, kSlowSecRange) &&
           dx.Double(m_timeout, m_dTimeout, kTimeoutRange);
}

CSettingDialog::CSettingDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(u("設定"));
    m_tab = new QTabBar;
    m_tab->addTab(u("必須1"));
    m_tab->addTab(u("必須2"));
    m_tab->addTab(u("その他"));
    m_tab->setDrawBase(true);
    m_stack = new QStackedWidget;
    // The pages go in by tab order, since OnSelchangeTab uses the tab's index for the stack too.
    // The stack becomes their parent although they are members of the dialog: members are
    // destroyed before QDialog deletes its children, and each page then takes itself off the
    // stack.
    m_stack->addWidget(&m_page1);
    m_stack->addWidget(&m_page2);
    m_stack->addWidget(&m_page3);
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_stack);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(u("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    buttons->setCenterButtons(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &CSettingDialog::accept);
    // Cancel goes straight to reject without reading a field, so a bad entry does not hold the
    // dialog open.
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_tab);
    layout->addWidget(frame, 1);
    layout->addSpacing(10);
    layout->addWidget(buttons);
    // Only now that OK is inside the dialog does the dialog take it as its default button.
    ok->setDefault(true);

    // The page being left is checked before the tab bar acts on a click, a key or the
    // wheel, so a refused change never shows the other tab, not even for a moment.
    m_tab->installEventFilter(this);
    QObject::connect(m_tab, &QTabBar::currentChanged, this, [this] { OnSelchangeTab(); });
}

// Works out in advance which tab the bar would choose for this event, following the bar's own
// rules, and changes nothing itself. The event filter can therefore check the page while the old
// tab is still current.
int CSettingDialog::RequestedTab(QEvent* event) const
{
    const int current = m_tab->currentIndex();
    int wanted = -1;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QStyleOptionTabBarBase option;
        option.initFrom(m_tab);
        // Styles differ in whether a tab is chosen on the press or on the release.
        const int selectOn =
            m_tab->style()->styleHint(QStyle::SH_TabBar_SelectMouseType, &option, m_tab);
        if (mouse->button() == Qt::LeftButton && event->type() == selectOn)
            wanted = m_tab->tabAt(mouse->position().toPoint());
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // The arrows swap in a right-to-left layout. From tab 1, Right asks for tab 2
            // normally, but for tab 0 when the layout is mirrored.
            const bool back = key == (m_tab->isRightToLeft() ? Qt::Key_Right : Qt::Key_Left);
            wanted = current + (back ? -1 : 1);
        }
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A touch pad scrolls the tabs rather than choosing one.
        if (wheel->device() &&
            wheel->device()->capabilities().testFlag(QInputDevice::Capability::PixelScroll))
            break;
        const QPoint delta = wheel->angleDelta();
        // The axis with the larger movement decides. An angle delta of (0, 120) gives a turn of
        // 120, and a positive turn goes back, from tab 2 to tab 1.
        const int turn = std::abs(delta.y()) > std::abs(delta.x()) ? delta.y() : delta.x();
        if (turn != 0 &&
            m_tab->style()->styleHint(QStyle::SH_TabBar_AllowWheelScrolling, nullptr, m_tab))
            wanted = current + (turn > 0 ? -1 : 1);
        break;
    }
    default:
        break;
    }
    // A request past either end or for the current tab counts as none, so no page is checked for
    // it. With three tabs, Right on tab 2 asks for 3 and yields -1.
    return wanted >= 0 && wanted < m_tab->count() && wanted != current ? wanted : -1;
}

bool CSettingDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The order of the tests matters: OnSelchangingTab saves the page and may show a message, so
    // it must run only for events that would really change the tab.
    if (watched == m_tab && RequestedTab(event) >= 0 && !OnSelchangingTab(m_tab->currentIndex()))
        return true; // refused: the tab bar never sees the request
    return QDialog::eventFilter(watched, event);
}

void CSettingDialog::OnInitDialog()
{
    // All pages are loaded now, not when first shown, because accept reads all three, including
    // those the user never opened.
    m_page1.UpdateData(false);
    m_page2.UpdateData(false);
    m_page3.UpdateData(false);
    // With the signal blocked, the page is switched by the direct call below. That call also
    // covers a bar already at tab 0, where no change would be signalled.
    const QSignalBlocker quiet(m_tab);
    m_tab->setCurrentIndex(0);
    OnSelchangeTab();
}

// Saves the page that belongs to the tab being left and returns its verdict. An index without a
// page, such as -1, lets the change through.
bool CSettingDialog::OnSelchangingTab(int from)
{
    switch (from) {
    case 0:
        return m_page1.UpdateData(true);
    case 1:
        return m_page2.UpdateData(true);
    case 2:
        return m_page3.UpdateData(true);
    default:
        return true;
    }
}

void CSettingDialog::OnSelchangeTab()
{
    const int index = m_tab->currentIndex();
    if (index >= 0 && index < 3)
        m_stack->setCurrentIndex(index);
}

int CSettingDialog::CurrentPage() const { return m_stack->currentIndex(); }

void CSettingDialog::SelectTab(int index)
{
    // A change made from code sends no mouse, key or wheel event through the filter, so the page
    // is checked here instead.
    if (index != m_tab->currentIndex() && OnSelchangingTab(m_tab->currentIndex()))
        m_tab->setCurrentIndex(index);
}

void CSettingDialog::accept()
{
    // Pages are saved in tab order up to the first refusal, which leaves the dialog open.
    // QDialog::accept closes it with the Accepted result only after all three have passed.
    if (m_page1.UpdateData(true) && m_page2.UpdateData(true) && m_page3.UpdateData(true))
        QDialog::accept();
}
