/*
 * Keeps two forms of each line added through AddLine: decoded text for display, sorting and the
 * case-blind search, and the original bytes for exact search and for handing back. The helpers
 * also accept plain list items, whose bytes are made from their text as UTF-8.
 */
#include "ListBox.h"

#include "NameText.h"

#include <QCollator>
#include <QListWidget>
#include <QVariant>

namespace korval {

namespace {

const QCollator &Collator()
{
    // Built at the first comparison and then reused, as sorting compares many times.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

TListBoxItem::TListBoxItem(const QByteArray &bytes)
    : QListWidgetItem(NameText(bytes))
    , FBytes(bytes)
{
}

bool TListBoxItem::operator<(const QListWidgetItem &other) const
{
    return Collator().compare(text(), other.text()) < 0;
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    // Ctrl+click on the selected line arrives here as a request to deselect; NoUpdate leaves the
    // selection untouched.
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

void AddLine(QListWidget *list, const QByteArray &bytes)
{
    auto *item = new TListBoxItem(bytes);
    // The layout fixes the line height; Qt would take it from the font.
    if (const QVariant height = list->property("itemHeight"); height.isValid())
        item->setSizeHint(QSize(list->fontMetrics().horizontalAdvance(item->text()) + 6, height.toInt()));
    list->addItem(item);
}

int SelectedIndex(const QListWidget *list)
{
    // The current line can be unselected, for instance after the program clears the selection, so
    // both are checked.
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}

QByteArray LineBytes(const QListWidget *list, int i)
{
    // Outside the list item(i) is null and the cast stays null, so the range check below decides
    // between empty bytes and a plain item's text.
    const auto *item = dynamic_cast<const TListBoxItem *>(list->item(i));
    if (item)
        return item->Bytes();
    return i >= 0 && i < list->count() ? list->item(i)->text().toUtf8() : QByteArray();
}

int FindLine(const QListWidget *list, const QByteArray &bytes)
{
    // Different bytes can match here: FF alone is not UTF-8 and shows as the same character as C3
    // BF. FindLineBytes keeps the two apart.
    const QString text = NameText(bytes);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int FindLineBytes(const QListWidget *list, const QByteArray &bytes)
{
    for (int i = 0; i < list->count(); ++i)
        if (LineBytes(list, i) == bytes)
            return i;
    return -1;
}

} // namespace korval
