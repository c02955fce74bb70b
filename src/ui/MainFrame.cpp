/*
 * Builds the main window around one document and joins the bars, the views and the command
 * handler. Actions are made first from the command table, because menus and toolbar look them up
 * by id. Menu picks, shortcuts and the tree's context menu all arrive in OnCommand, which passes
 * them to m_commands; the CommandWindow methods here give that object its clipboard, dialogs and
 * view changes. The enabled states and check marks are copied from the document and the bars after
 * a command and whenever the event loop is about to wait.
 */
#include "ui/MainFrame.h"

#include "document/Commands.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "ui/AboutDialog.h"
#include "ui/FileDialog.h"
#include "ui/Icons.h"
#include "ui/LockKeys.h"
#include "ui/ProxyTreeView.h"
#include "ui/ResultView.h"
#include "ui/SettingDialog.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

platform::Seam<int(QDialog&)> CMainFrame::s_runDialog([](QDialog& d) { return d.exec(); });
platform::Seam<QString(QWidget*)> CMainFrame::s_openFileName([](QWidget* parent) {
    return GetOpenFileName(parent);
});

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

QKeySequence keyOf(const Accelerator& a)
{
    int key = 0;
    switch (a.key) {
    case KeyName::Letter:
        // Counts from 'A', so 'C' gives Key_A + 2, which is Key_C; the letter has to be an
        // upper-case one.
        key = Qt::Key_A + (a.letter - 'A');
        break;
    case KeyName::Backspace:
        key = Qt::Key_Backspace;
        break;
    case KeyName::Delete:
        key = Qt::Key_Delete;
        break;
    case KeyName::F6:
        key = Qt::Key_F6;
        break;
    case KeyName::Insert:
        key = Qt::Key_Insert;
        break;
    }
    Qt::KeyboardModifiers modifiers;
    if (a.ctrl)
        modifiers |= Qt::ControlModifier;
    if (a.shift)
        modifiers |= Qt::ShiftModifier;
    if (a.alt)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

} // namespace

// The status bar is made before the views are, because the tree writes its texts into the labels
// created there.
CMainFrame::CMainFrame(CQuorvantelixDoc& doc) : m_doc(doc), m_commands(doc, *this)
{
    setWindowTitle(u(kAppName));
    setWindowIcon(icons::AppIcon());
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();

    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pSplitter->setChildrenCollapsible(false);
    // The tree view comes first, so it is the document's first view and handles every
    // update before the result view.
    m_pTree = new CQuorvantelixView(doc, *this, m_pSplitter);
    m_doc.AddView(m_pTree);
    m_pResult = new CResultView(m_doc, m_pSplitter);
    m_doc.AddView(m_pResult);
    m_pSplitter->addWidget(m_pTree);
    m_pSplitter->addWidget(m_pResult);
    // Stretch factors 0 and 1 let the tree keep its width while the result view takes up what a
    // resize adds.
    m_pSplitter->setStretchFactor(0, 0);
    m_pSplitter->setStretchFactor(1, 1);
    m_pSplitter->setSizes({300, 200});
    setCentralWidget(m_pSplitter);
    resize(760, 540);

    // Command states follow the document whenever the event loop goes idle.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { UpdateCommandUI(); });
}

// The views are children of the window and are deleted only by the base class destructor, so both
// pointers are still valid here, and the document lets go of them first.
CMainFrame::~CMainFrame()
{
    m_doc.RemoveView(m_pTree);
    m_doc.RemoveView(m_pResult);
}

void CMainFrame::CreateActions()
{
    // The n-th toolbar button shows the n-th picture of the strip.
    std::map<int, int> picture;
    // Separators (id 0) use up no picture: the buttons 7, 0, 9 get the pictures 0 and 1. The size
    // is taken before the insertion, so the first number is 0.
    for (int id : ToolBarButtons()) {
        if (id != 0)
            picture.emplace(id, static_cast<int>(picture.size()));
    }
    for (const CommandRow& row : CommandTable()) {
        // These rows get no action, so Action() returns nullptr for their ids.
        if (row.enabled == EnabledWhen::Never)
            continue;
        auto* a = new QAction(u(row.menuText ? row.menuText : ""), this);
        a->setData(row.id);
        if (const auto it = picture.find(row.id); it != picture.end())
            a->setIcon(icons::ToolIcon(static_cast<icons::Tool>(it->second)));
        const QString prompt = u(row.prompt);
        // A prompt holds the status text and, after a line break, the tool tip. "Opens a
        // file\nOpen" has its break at 12, which gives the status tip "Opens a file" and the tool
        // tip "Open".
        const qsizetype nl = prompt.indexOf(QLatin1Char('\n'));
        a->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
        a->setToolTip(nl < 0 ? QString() : prompt.mid(nl + 1));
        const int id = row.id;
        QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(a); // keeps the keys working when the bars are hidden
        m_actions[row.id] = a;
    }
    m_actions[ID_VIEW_TOOLBAR]->setCheckable(true);
    m_actions[ID_VIEW_STATUS_BAR]->setCheckable(true);

    for (const Accelerator& key : Accelerators()) {
        if (QAction* a = Action(key.id)) {
            a->setShortcut(keyOf(key));
            a->setShortcutContext(Qt::WindowShortcut);
        } else {
            // A standard key that no command answers is taken, so that no other part of the
            // window acts on it.
            new QShortcut(keyOf(key), this);
        }
    }
}

// Uses find, not the index operator, which would add a null action for an unknown id;
// UpdateCommandUI dereferences each action in the map.
QAction* CMainFrame::Action(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateMenus()
{
    for (const MenuPopup& popup : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(u(popup.title));
        for (int id : popup.items) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(Action(id));
        }
    }
}

void CMainFrame::CreateToolBar()
{
    m_pToolBar = addToolBar(u(kAppName));
    m_pToolBar->setObjectName(QStringLiteral("toolbar"));
    m_pToolBar->setIconSize(QSize(16, 15));
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    for (int id : ToolBarButtons()) {
        if (id == 0)
            m_pToolBar->addSeparator();
        else
            m_pToolBar->addAction(Action(id));
    }
    // The toolbar can also be hidden without a command, for instance through Qt's own popup menu,
    // and the check mark has to follow then too.
    QObject::connect(m_pToolBar, &QToolBar::visibilityChanged, this,
                     [this](bool) { UpdateCommandUI(); });
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    m_pMessage = new QLabel(u(kIdleText));
    m_pMessage->setMinimumWidth(40);
    bar->addWidget(m_pMessage, 1);
    auto pane = [&](const QString& text) {
        auto* label = new QLabel(text);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        // The first text's width plus 12 pixels is the least width, so a shorter text set later
        // does not shrink the pane.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
        bar->addPermanentWidget(label);
        return label;
    };
    m_pServer = pane(u(kServerPaneText));
    const char* indicators[] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
    // The order of the labels must match the keys array in UpdateIndicators: both are indexed by
    // the same i.
    for (int i = 0; i < 4; ++i)
        m_indicators[i] = pane(u(indicators[i]));
    UpdateIndicators();
    // The keys may change in any window; look again now and then.
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] { UpdateIndicators(); });
    timer->start(300);
}

void CMainFrame::UpdateIndicators()
{
    // Lit while the lock is on; unlit when it is off or the system does not say.
    const LockKey keys[] = {LockKey::Kana, LockKey::Caps, LockKey::Num, LockKey::Scroll};
    for (int i = 0; i < 4; ++i) {
        const bool on = LockKeyState(keys[i]).value_or(false);
        if (m_indicators[i]->isEnabled() != on)
            m_indicators[i]->setEnabled(on);
    }
}

bool CMainFrame::IsCommandEnabled(int id) const { return m_doc.IsCommandEnabled(id); }

void CMainFrame::UpdateCommandUI()
{
    // This runs before each wait of the event loop, so it has to stay cheap; only actions whose
    // state differs are set.
    for (const auto& [id, action] : m_actions) {
        const bool enabled = IsCommandEnabled(id);
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
    // A click flips a checkable action by itself, so the mark is set again from the bar's real
    // state. isVisibleTo also answers correctly while the window itself is hidden. setChecked does
    // not emit triggered, so no command runs from here.
    m_actions[ID_VIEW_TOOLBAR]->setChecked(m_pToolBar && m_pToolBar->isVisibleTo(this));
    m_actions[ID_VIEW_STATUS_BAR]->setChecked(statusBar()->isVisibleTo(this));
}

void CMainFrame::OnCommand(int id)
{
    // The tree's message target goes along with the command; what is posted to it reaches the
    // tree's OnMessage and returns through OnRunMessage.
    if (m_commands.OnCommand(id, m_pTree->GetMessageTarget()))
        UpdateCommandUI();
}

void CMainFrame::OnRunMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_commands.OnMessage(msg, wParam, lParam, m_pTree->GetMessageTarget());
}

bool CMainFrame::ReadClipboard(std::string& bytes)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // A clipboard without text still counts as success and gives empty bytes; false means only
    // that there is no clipboard.
    bytes = clipboard->text().toLocal8Bit().toStdString();
    return true;
}

void CMainFrame::WriteClipboard(const std::string& bytes)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromLocal8Bit(bytes));
}

// The dialog edits copies; the document applies what was confirmed.
bool CMainFrame::RunSettingDialog(SettingsPages& pages)
{
    CSettingDialog dialog(this);
    // The last argument sets the direction. The pages go into the dialog before it is initialised
    // and come back only after it was accepted, so cancelling leaves the caller's pages as they
    // were.
    ExchangeSettingPages(dialog, pages, false);
    dialog.OnInitDialog();
    if (s_runDialog(dialog) != QDialog::Accepted)
        return false;
    ExchangeSettingPages(dialog, pages, true);
    return true;
}

// isVisibleTo ignores whether the window itself is shown, so toggling also works before it first
// appears.
void CMainFrame::ToggleToolBar() { m_pToolBar->setVisible(!m_pToolBar->isVisibleTo(this)); }

void CMainFrame::ToggleStatusBar() { statusBar()->setVisible(!statusBar()->isVisibleTo(this)); }

void CMainFrame::OnAppAbout()
{
    CAboutDialog about(this);
    s_runDialog(about);
}

void CMainFrame::OnFileNew()
{
    // Has the tree empty itself and rebuild from the document before the result view starts over.
    m_pTree->OnInitialUpdate();
    m_pResult->OnInitialUpdate();
}

void CMainFrame::OnFileOpen()
{
    if (s_openFileName(this).isEmpty())
        return;
    OnFileNew();
}

void CMainFrame::SetMessageText(const QString& text) { m_pMessage->setText(text); }

void CMainFrame::SetServerPane(const QString& text) { m_pServer->setText(text); }

QString CMainFrame::MessageText() const { return m_pMessage->text(); }

QString CMainFrame::ServerPaneText() const { return m_pServer->text(); }

bool CMainFrame::event(QEvent* event)
{
    // Handled here instead of by QMainWindow, which would show the tip as a temporary message over
    // the label. An empty tip, sent when the pointer leaves an item, brings the idle text back.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        SetMessageText(tip.isEmpty() ? u(kIdleText) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The Exit command ends up here as well, since OnAppExit calls close(); the document can
    // refuse both ways of closing.
    if (m_doc.QueryClose())
        event->accept();
    else
        event->ignore();
}
