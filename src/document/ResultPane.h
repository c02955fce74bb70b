#pragma once

#include "document/ResultLines.h"
#include "document/View.h"

#include <vector>

class CQuorvantelixDoc;

// What one drawing of a result pane shows, in a toolkit's characters and pixels: the figures
// line and the log lines at their places, and the height to scroll over. Not shown when no
// entry is.
template <class Text> struct ResultLayout
{
    struct Line
    {
        int y;
        Text text;
    };
    bool shown = false;
    std::vector<Line> lines;
    int height = 0;
};

// What the result pane of either window shows and when it is drawn again: the entry the
// last update hinted or the user selected, laid out by LayOutResult. It draws again only
// when that entry is another or has changed. A window's pane draws the lines and says how
// the toolkit is asked for a new drawing.
class CResultPane : public CView
{
public:
    explicit CResultPane(const CQuorvantelixDoc& doc) : m_doc(doc) {}

    void OnUpdate(CView* pSender, long lHint) override;
    void OnListsChanged(unsigned lists, long lHint) override;
    void OnEntryChanged(int nList, int nIndex) override;
    void OnSelectionChanged(long selection) override;

    // How often the pane has asked to be drawn again.
    int RedrawRequests() const { return m_nRedrawRequests; }
    // The figures and log of the entry shown; nothing is shown outside the lists.
    ResultLines Lines() const;
    // Lines() as a toolkit draws them: `text` turns a line into its characters (the line
    // says whether it is the program's own UTF-8 or a list's code page), `scale` a position
    // into its pixels.
    template <class Text, class ToText, class Scale>
    ResultLayout<Text> LayOut(ToText text, Scale scale) const
    {
        ResultLayout<Text> layout;
        const ResultLines lines = Lines();
        if (!lines.shown)
            return layout;
        layout.shown = true;
        for (const ResultLine& line : lines.lines)
            layout.lines.push_back({scale(line.y), text(line)});
        layout.height = scale(lines.height);
        return layout;
    }

    int m_nEntry = -1;
    int m_nList = -1;

protected:
    // Asks the toolkit to draw the pane again.
    virtual void Invalidate() = 0;

private:
    // Shows the entry; draws again when it is another or `changed`.
    void Show(int nList, int nEntry, bool changed);

    const CQuorvantelixDoc& m_doc;
    int m_nRedrawRequests = 0;
};
