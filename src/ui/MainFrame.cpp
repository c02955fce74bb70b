#include "ui/MainFrame.h"

#include "document/Document.h"
#include "platform/MessageBox.h"
#include "ui/AboutDialog.h"
#include "ui/Commands.h"
#include "ui/FileDialog.h"
#include "ui/Icons.h"
#include "ui/LockKeys.h"
#include "ui/ProxyTreeView.h"
#include "ui/ResultView.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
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

bool isOwnCommand(int id)
{
    switch (id) {
    case ID_SETTING:
    case ID_CHECK_START:
    case ID_DELETE_NG:
    case ID_DELETE_SLOW:
    case ID_CUT_PROXY:
    case ID_PASTE_URL:
    case ID_SET_IE:
    case ID_COPY_URL:
    case ID_SORT_SPEED:
    case ID_FILE_SAVE:
        return true;
    default:
        return false;
    }
}

} // namespace

CMainFrame::CMainFrame(CQuorvantelixDoc& doc) : m_doc(doc)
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
    m_pResult = new CResultView(m_pSplitter);
    m_doc.AddView(m_pResult);
    m_pSplitter->addWidget(m_pTree);
    m_pSplitter->addWidget(m_pResult);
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

CMainFrame::~CMainFrame()
{
    m_doc.RemoveView(m_pTree);
    m_doc.RemoveView(m_pResult);
}

void CMainFrame::CreateActions()
{
    struct Def
    {
        int id;
        const char* text;
        QKeySequence key;
        int icon; // icons::Tool, or -1
    };
    const Def defs[] = {
        {ID_APP_EXIT, "終了(&X)", {}, -1},
        {ID_CHECK_START, "チェック開始", {}, static_cast<int>(icons::Tool::CheckStart)},
        {ID_DELETE_NG, "NGを削除", {}, static_cast<int>(icons::Tool::DeleteNg)},
        {ID_DELETE_SLOW, "SLOWを削除", {}, static_cast<int>(icons::Tool::DeleteSlow)},
        {ID_SORT_SPEED, "速い順に並べる", {}, static_cast<int>(icons::Tool::SortSpeed)},
        {ID_FILE_SAVE, "上書き保存\tCtrl+S", QKeySequence(Qt::CTRL | Qt::Key_S),
         static_cast<int>(icons::Tool::Save)},
        {ID_COPY_URL, "コピー\tCtrl+C", QKeySequence(Qt::CTRL | Qt::Key_C),
         static_cast<int>(icons::Tool::Copy)},
        {ID_CUT_PROXY, "切り取り\tCtrl+X", QKeySequence(Qt::CTRL | Qt::Key_X),
         static_cast<int>(icons::Tool::Cut)},
        {ID_PASTE_URL, "貼り付け\tCtrl+V", QKeySequence(Qt::CTRL | Qt::Key_V),
         static_cast<int>(icons::Tool::Paste)},
        {ID_SET_IE, "IEに設定", {}, static_cast<int>(icons::Tool::SetIe)},
        {ID_SETTING, "設定", {}, static_cast<int>(icons::Tool::Setting)},
        {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", {}, -1},
        {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", {}, -1},
        {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(&A)...", {}, static_cast<int>(icons::Tool::About)},
        {ID_FILE_NEW, "", QKeySequence(Qt::CTRL | Qt::Key_N), -1},
        {ID_FILE_OPEN, "", QKeySequence(Qt::CTRL | Qt::Key_O), -1},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(u(d.text), this);
        a->setData(d.id);
        if (!d.key.isEmpty()) {
            a->setShortcut(d.key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        if (d.icon >= 0)
            a->setIcon(icons::ToolIcon(static_cast<icons::Tool>(d.icon)));
        const QString prompt = u(CommandPrompt(d.id));
        const qsizetype nl = prompt.indexOf(QLatin1Char('\n'));
        a->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
        a->setToolTip(nl < 0 ? QString() : prompt.mid(nl + 1));
        const int id = d.id;
        QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(a); // keeps the keys working when the bars are hidden
        m_actions[d.id] = a;
    }
    m_actions[ID_VIEW_TOOLBAR]->setCheckable(true);
    m_actions[ID_VIEW_STATUS_BAR]->setCheckable(true);

    // The standard edit keys and the pane keys are taken and do nothing: no command of
    // this program answers them, and no other part of the window may act on them.
    for (const QKeySequence& key :
         {QKeySequence(Qt::ALT | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Z),
          QKeySequence(Qt::SHIFT | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Insert),
          QKeySequence(Qt::SHIFT | Qt::Key_Insert), QKeySequence(Qt::Key_F6),
          QKeySequence(Qt::SHIFT | Qt::Key_F6)})
        new QShortcut(key, this);
}

QAction* CMainFrame::Action(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(u("ﾌｧｲﾙ(&F)"));
    file->addAction(Action(ID_APP_EXIT));
    QMenu* main = menuBar()->addMenu(u("メイン(&M)"));
    main->addAction(Action(ID_CHECK_START));
    main->addSeparator();
    main->addAction(Action(ID_DELETE_NG));
    main->addAction(Action(ID_DELETE_SLOW));
    main->addAction(Action(ID_SORT_SPEED));
    main->addSeparator();
    main->addAction(Action(ID_FILE_SAVE));
    QMenu* edit = menuBar()->addMenu(u("編集(&E)"));
    edit->addAction(Action(ID_COPY_URL));
    edit->addAction(Action(ID_CUT_PROXY));
    edit->addAction(Action(ID_PASTE_URL));
    edit->addSeparator();
    edit->addAction(Action(ID_SET_IE));
    edit->addSeparator();
    edit->addAction(Action(ID_SETTING));
    QMenu* other = menuBar()->addMenu(u("その他(&V)"));
    other->addAction(Action(ID_VIEW_TOOLBAR));
    other->addAction(Action(ID_VIEW_STATUS_BAR));
    other->addSeparator();
    other->addAction(Action(ID_APP_ABOUT));
}

void CMainFrame::CreateToolBar()
{
    m_pToolBar = addToolBar(u(kAppName));
    m_pToolBar->setObjectName(QStringLiteral("toolbar"));
    m_pToolBar->setIconSize(QSize(16, 15));
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    for (int id : std::initializer_list<int>{
             ID_CHECK_START, ID_DELETE_NG, ID_DELETE_SLOW, ID_SORT_SPEED, ID_FILE_SAVE, 0,
             ID_COPY_URL, ID_CUT_PROXY, ID_PASTE_URL, ID_SET_IE, 0, ID_SETTING, 0, ID_APP_ABOUT}) {
        if (id == 0)
            m_pToolBar->addSeparator();
        else
            m_pToolBar->addAction(Action(id));
    }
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
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 12);
        bar->addPermanentWidget(label);
        return label;
    };
    m_pServer = pane(u(kServerPaneText));
    const char* indicators[] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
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

bool CMainFrame::IsCommandEnabled(int id) const
{
    if (id == ID_FILE_SAVE)
        return m_doc.OnUpdateFileSave();
    if (id == ID_COPY_URL)
        return m_doc.OnUpdateCopyUrl();
    if (isOwnCommand(id))
        return m_doc.OnUpdateCheckCommand();
    return true;
}

void CMainFrame::UpdateCommandUI()
{
    for (const auto& [id, action] : m_actions) {
        const bool enabled = IsCommandEnabled(id);
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
    m_actions[ID_VIEW_TOOLBAR]->setChecked(m_pToolBar && m_pToolBar->isVisibleTo(this));
    m_actions[ID_VIEW_STATUS_BAR]->setChecked(statusBar()->isVisibleTo(this));
}

void CMainFrame::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    if (!m_pTree->OnCommand(id)) {
        switch (id) {
        case ID_SETTING:
            RunSettingCommand(m_doc, *this);
            break;
        case ID_FILE_SAVE:
            m_doc.OnFileSave();
            break;
        case ID_APP_ABOUT:
            OnAppAbout();
            break;
        case ID_FILE_NEW:
            OnFileNew();
            break;
        case ID_FILE_OPEN:
            OnFileOpen();
            break;
        case ID_APP_EXIT:
            close();
            break;
        case ID_VIEW_TOOLBAR:
            m_pToolBar->setVisible(!m_pToolBar->isVisibleTo(this));
            break;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(!statusBar()->isVisibleTo(this));
            break;
        default:
            break;
        }
    }
    UpdateCommandUI();
}

void CMainFrame::OnAppAbout()
{
    CAboutDialog about(this);
    s_runDialog(about);
}

// New and open change no data: they only run the views' initial update again.
void CMainFrame::OnFileNew()
{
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
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        SetMessageText(tip.isEmpty() ? u(kIdleText) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!m_doc.m_bIdle) {
        platform::ShowMessageBox(kCannotCloseWhileChecking);
        event->ignore();
        return;
    }
    if (m_doc.m_bChanged) {
        const platform::MbResult answer = platform::ShowMessageBox(
            kAskSave, platform::MbIcon::Exclamation, platform::MbButtons::YesNoCancel);
        if (answer == platform::MbResult::Cancel) {
            event->ignore();
            return;
        }
        // A save that failed has told the user which file; closing now would lose the
        // edits, so the window stays.
        if (answer == platform::MbResult::Yes && !m_doc.SaveLists()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
