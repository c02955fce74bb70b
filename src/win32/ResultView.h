#pragma once

#include "document/ResultPane.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class CQuorvantelixDoc;

// The right pane: the selected entry's figures and, below, its probe log, one line per
// 20 pixels at 96 dpi, in a scrolling window of its own. It takes the focus by a click or by Tab
// from the tree, and then scrolls by the arrow keys, Page Up and Down, Home and End.
class CResultView : public CResultPane
{
public:
    explicit CResultView(const CQuorvantelixDoc& doc) : CResultPane(doc) {}
    ~CResultView() override;
    CResultView(const CResultView&) = delete;
    CResultView& operator=(const CResultView&) = delete;

    bool Create(HWND parent, int id, HFONT font);
    HWND Hwnd() const { return m_hWnd; }

    // What Tab and F6 do here: the focus goes to the other pane.
    void SetNextPane(std::function<void()> next) { m_nextPane = std::move(next); }
    int ScrollPosition(int bar) const { return bar == SB_VERT ? m_nScrollY : m_nScrollX; }

    // The font it draws in (the frame's) and the DPI its line step is scaled for.
    void SetFont(HFONT font);
    void SetDpi(UINT dpi);

    void OnInitialUpdate();

    // What a paint draws now, read under the result lock, in wide characters and pixels at
    // the pane's DPI.
    using Layout = ResultLayout<std::wstring>;
    using Line = Layout::Line;
    Layout ComputeLayout() const;
    int ScrollHeight() const { return m_nHeight; }
    int ScrollWidth() const { return m_nWidth; }

protected:
    void Invalidate() override;

private:
    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnDraw(HDC dc);
    void SetScrollSizes(int width, int height);
    void Scroll(int bar, int code, int wheel = 0);
    void OnKeyDown(UINT key);

    HWND m_hWnd = nullptr;
    HFONT m_hFont = nullptr;
    UINT m_dpi = 96;
    int m_nWidth = 100;
    int m_nHeight = 100;
    int m_nScrollX = 0;
    int m_nScrollY = 0;
    std::function<void()> m_nextPane;
};
