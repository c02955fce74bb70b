#pragma once

#include "platform/Seam.h"
#include "proxylist/ProxyList.h"
#include "settings/SettingFields.h"

#include <QDialog>
#include <QWidget>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTabBar;

// Reads numbers out of the pages' fields the way the dialog's validation wants them:
// each field in turn, stopping at the first one that is not a number or out of range,
// with a message and the focus on that field.
class PageExchange
{
public:
    explicit PageExchange(bool save) : m_save(save) {}
    bool Text(QLineEdit* edit, std::string& value);
    // A text that becomes part of the test URL: refused as UrlFieldProblem says.
    bool UrlText(QLineEdit* edit, std::string& value);
    bool Int(QLineEdit* edit, int& value, IntRange range);
    bool Double(QLineEdit* edit, double& value, DoubleRange range);
    bool Check(QCheckBox* box, bool& value);

private:
    bool Fail(QLineEdit* edit, const std::string& message);
    bool m_save;
};

// The list files and their formats.
class CSettingPage1 : public QWidget
{
public:
    explicit CSettingPage1(QWidget* parent = nullptr);
    bool UpdateData(bool save);
    static bool IsSleipnirFile(const std::string& path);
    void OnBrowse(int row);

    bool m_bSleipnir[NUM_LISTS] = {};
    std::string m_strListFile[NUM_LISTS];

    QLineEdit* m_edit[NUM_LISTS];
    QCheckBox* m_check[NUM_LISTS];

    // How the file-open dialog is run (tests replace it): the chosen path, or empty.
    static platform::Seam<QString(QWidget* parent, const QString& initial)> s_openFileName;
};

// Where the test file comes from.
class CSettingPage2 : public QWidget
{
public:
    explicit CSettingPage2(QWidget* parent = nullptr);
    bool UpdateData(bool save);
    void OnMakeTestFile();

    int m_nServerPort = 0;
    std::string m_strHostAddr;
    std::string m_strServerURL;
    int m_nServerMode = -1;
    // The start-up directory, where the upload button writes the test file.
    std::string m_strUploadDir;

    QLineEdit* m_port;
    QLineEdit* m_hostAddr;
    QLineEdit* m_serverUrl;
    QRadioButton* m_outside;
    QRadioButton* m_thisMachine;

private:
    QButtonGroup* m_group;
};

// The figures of a check run.
class CSettingPage3 : public QWidget
{
public:
    explicit CSettingPage3(QWidget* parent = nullptr);
    bool UpdateData(bool save);

    int m_nRepeat = 0;
    double m_dNgPercent = 0.0;
    int m_nMaxThreads = 0;
    double m_dSlowSec = 0.0;
    double m_dTimeout = 0.0;

    QLineEdit* m_timeout;
    QLineEdit* m_repeat;
    QLineEdit* m_maxThreads;
    QLineEdit* m_slowSec;
    QLineEdit* m_ngPercent;
};

// The settings dialog: three pages under a row of tabs. A page is checked when the user
// leaves its tab, and all three on OK.
class CSettingDialog : public QDialog
{
public:
    explicit CSettingDialog(QWidget* parent = nullptr);

    // Loads the page members into the controls; call after filling the members.
    void OnInitDialog();
    void accept() override; // OnOK

    CSettingPage1 m_page1;
    CSettingPage2 m_page2;
    CSettingPage3 m_page3;
    QTabBar* m_tab;

    int CurrentPage() const;
    // Changes the tab as a click on it would: only when the page shown now validates.
    void SelectTab(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tab that a mouse, key or wheel event on the tab bar would select, or -1.
    int RequestedTab(QEvent* event) const;
    bool OnSelchangingTab(int from);
    void OnSelchangeTab();

    QStackedWidget* m_stack;
};
