#pragma once

#include <QByteArray>
#include <QListWidget>
#include <QListWidgetItem>
#include <QString>

namespace korval {

// A line of a list box that holds 8-bit text: it shows the bytes decoded
// (UTF-8 where they are valid UTF-8, else one character per byte) and keeps
// the bytes themselves, so a name goes back to where it came from unchanged.
// A sorted list orders its lines alphabetically, ignoring letter case.
class TListBoxItem : public QListWidgetItem
{
public:
    explicit TListBoxItem(const QByteArray &bytes);

    const QByteArray &Bytes() const { return FBytes; }
    bool operator<(const QListWidgetItem &other) const override;

private:
    QByteArray FBytes;
};

// A list box whose selection, once made, stays: a click or a key moves it
// to another line, but nothing the user does (Ctrl+click, Ctrl+Space) leaves
// the list without one. Only the program clears it.
class TListBox : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
};

// Appends a line (sorted lists put it in its place), as high as the list's
// "itemHeight" property says when it has one.
void AddLine(QListWidget *list, const QByteArray &bytes);
// The selected line's index, or -1 when no line is selected.
int SelectedIndex(const QListWidget *list);
// The bytes of line i; empty outside the list.
QByteArray LineBytes(const QListWidget *list, int i);
// The first line equal to text, ignoring case; -1 when none.
int FindLine(const QListWidget *list, const QByteArray &bytes);
// The first line of exactly these bytes; -1 when none.
int FindLineBytes(const QListWidget *list, const QByteArray &bytes);

} // namespace korval
