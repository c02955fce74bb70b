#pragma once

#include "EventLoop.h"
#include "GlobalState.h"
#include "TempDir.h"
#include "document/Commands.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/MainFrame.h"
#include "ui/ProxyTreeView.h"
#include "ui/ResultView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// The whole window on Qt's offscreen platform, started in a temporary directory; message
// boxes are recorded and answered by the test.
class UiFixture : public ::testing::Test
{
protected:
    testsupport::ProcessStateGuard processState;

    void TearDown() override
    {
        if (frame) {
            doc->EndCheck();
            doc->DiscardChanges();
        }
        frame.reset();
        doc.reset();
        QCoreApplication::processEvents();
    }

    // Binds list i to a file holding `lines` (nothing bound for an empty name).
    void bindLists(const std::vector<std::pair<std::string, std::string>>& lists,
                   int serverPort = 0)
    {
        SettingsRecord settings;
        ApplyDefaultSettings(settings);
        ProxyLists bound;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (lists[i].first.empty())
                continue;
            const std::string path = dir.file(lists[i].first);
            WriteFileBytes(path, lists[i].second);
            bound[static_cast<int>(i)].m_strListFile = path;
        }
        if (serverPort) {
            settings.nServerMode = 1;
            settings.nPort = serverPort;
            settings.strHostAddr = "127.0.0.1";
        }
        ASSERT_TRUE(SaveSettingsFile(dir.file("Quorvantelix.ini"), settings, bound));
        testsupport::ResetGlobalState();
    }

    void openWindow()
    {
        doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{dir.path()});
        frame = std::make_unique<CMainFrame>(*doc);
        tree().OnInitialUpdate();
        frame->ResultView().OnInitialUpdate();
        frame->UpdateCommandUI();
        frame->show();
        QCoreApplication::processEvents();
    }

    // The document's lists, to set up a case and to look at what a command did.
    ProxyLists& lists() { return doc->ListsToEdit(); }
    // The document's settings, which its runs, its server and its verdicts go by.
    SettingsRecord& settings() { return doc->SettingsToEdit(); }
    CQuorvantelixView& tree() { return frame->TreeView(); }
    CResultView& result() { return frame->ResultView(); }
    QTreeWidgetItem* item(int list, int entry) { return tree().ItemFor(EntryHint(list, entry)); }
    QTreeWidgetItem* folder(int list) { return tree().ItemFor(FolderHint(list)); }
    int selected() { return CQuorvantelixView::ItemData(tree().currentItem()); }

    std::string hosts(int list)
    {
        std::string out;
        for (int i = 0; i < lists()[list].m_nCount; ++i)
            out += (i ? " " : "") + lists()[list].m_strHost[i] + ":" +
                   std::to_string(lists()[list].m_nPort[i]);
        return out;
    }

    QString clipboard() { return QGuiApplication::clipboard()->text(); }

    TempDir dir;
    platform::RecordingMessageBoxHandler boxes;
    std::unique_ptr<CQuorvantelixDoc> doc;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace testsupport
