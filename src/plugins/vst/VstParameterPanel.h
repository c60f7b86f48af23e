#pragma once
// The parameter panel the VST host window shows for a plug-in without an editor of its own: one
// row per parameter with its name, a slider over 0 ... 1 and the plug-in's display text and unit,
// in a scrolling area when there are many.
//
// Threading: UI thread only. Moving a slider sets the parameter on every instance of the plug-in
// (TVstPlugIn::SetParameter); the plug-in may be processing on the playback thread meanwhile,
// as with its own editor.

#include <QScrollArea>
#include <QString>

#include <vector>

class QLabel;
class QSlider;

namespace orvanta::vst {

class TVstPlugIn;

class VstParameterPanel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000; // slider positions over 0 ... 1
    // No plug-in is handled with more rows than this: a broken count must not hang the window.
    static constexpr int kMaxRows = 1024;

    VstParameterPanel(TVstPlugIn& plugIn, QWidget* parent = nullptr);

    int Rows() const { return static_cast<int>(rows_.size()); }
    QSlider* Slider(int row) const { return rows_[static_cast<std::size_t>(row)].slider; }
    QString Name(int row) const;
    QString Value(int row) const; // display text and unit as shown
    // Reads every value and text again (after a program change or from the window's timer).
    void Refresh();
    // The size the panel asks for: every row up to a height where it starts to scroll.
    QSize sizeHint() const override;

private:
    struct Row {
        QLabel* name;
        QSlider* slider;
        QLabel* value;
    };
    void refreshRow(int row);

    TVstPlugIn& plugIn_;
    std::vector<Row> rows_;
    bool refreshing_ = false;
};

} // namespace orvanta::vst
