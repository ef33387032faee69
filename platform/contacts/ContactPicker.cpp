/*
 * Implements a popup that reads the address book into `_cards`, narrows it into `_listed` by the
 * search text and hands the chosen card to the delegate. showRelativeToRect starts each showing:
 * it reloads, clears the search, filters, finds a place on the screen and gives the search field
 * the keyboard. A row of the list widget is an index into `_listed`, so filter must rebuild the
 * two together. Return, activating an item and the button all lead to chooseContactAtRow. Closing
 * ends in finish, where `_closed` makes sure the delegate hears of it once per showing.
 */
#include "platform/contacts/ContactPicker.h"

#include "platform/contacts/ContactStore.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

void ContactPickerDelegate::contactPicker(ContactPicker *, const Contact &) {}
void ContactPickerDelegate::contactPickerDidClose(ContactPicker *) {}

namespace {

// The second line of a card in the list: its first e-mail address, else its first phone number.
QString detailOf(const Contact &card) {
  if (!card.emailAddresses().isEmpty()) {
    return card.emailAddresses().first().value;
  }
  return card.phoneNumbers().isEmpty() ? QString() : card.phoneNumbers().first().value;
}

// reloadCards sorts by this text too, so a nameless card stands where "No Name" belongs in the
// alphabet.
QString shownName(const Contact &card) {
  const QString name = card.formattedName();
  return name.isEmpty() ? QObject::tr("No Name") : name;
}

} // namespace

ContactPicker::ContactPicker(ContactStore *store) : QFrame(nullptr, Qt::Popup), _store(store) {
  if (!_store) {
    _ownStore = std::make_unique<ContactStore>();
    _store = _ownStore.get();
  }
  setObjectName(QStringLiteral("contactPicker"));
  setFrameShape(QFrame::StyledPanel);
  setAttribute(Qt::WA_DeleteOnClose, false);

  _search = new QLineEdit(this);
  _search->setObjectName(QStringLiteral("contactSearchField"));
  _search->setPlaceholderText(tr("Search"));
  _search->setClearButtonEnabled(true);
  _list = new QListWidget(this);
  _list->setObjectName(QStringLiteral("contactList"));
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setUniformItemSizes(true);
  _status = new QLabel(this);
  _status->setObjectName(QStringLiteral("contactPickerStatus"));
  _status->setWordWrap(true);
  _status->hide();
  _choose = new QPushButton(tr("Choose"), this);
  _choose->setObjectName(QStringLiteral("contactChooseButton"));
  _choose->setDefault(true);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(_choose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(_search);
  layout->addWidget(_list, 1);
  layout->addWidget(_status);
  layout->addLayout(buttons);
  resize(300, 360);

  connect(_search, &QLineEdit::textChanged, this, [this] { filter(); });
  connect(_search, &QLineEdit::returnPressed, this, [this] { chooseCurrent(); });
  connect(_list, &QListWidget::itemActivated, this, [this] { chooseCurrent(); });
  // The signal can also fire while filter is rebuilding the list, so the row is checked against
  // `_listed` and not just for being set.
  connect(_list, &QListWidget::currentRowChanged, this,
          [this](int row) { _choose->setEnabled(row >= 0 && row < _listed.size()); });
  connect(_choose, &QPushButton::clicked, this, [this] { chooseCurrent(); });
}

ContactPicker::~ContactPicker() = default;

void ContactPicker::reloadCards() {
  Error error;
  const ContactFetchRequest request{{ContactKeys::Identifier, ContactKeys::GivenName, ContactKeys::FamilyName,
                                     ContactKeys::EmailAddresses, ContactKeys::PhoneNumbers},
                                    std::nullopt};
  _cards.clear();
  const bool read = _store->enumerateContactsWithFetchRequest(
      request, &error, [this](const Contact &card, bool *) { _cards.append(card); });
  // Names that differ only in letter case compare as equal, and the stable sort leaves such cards
  // in the order the store gave them.
  std::stable_sort(_cards.begin(), _cards.end(), [](const Contact &a, const Contact &b) {
    return QString::localeAwareCompare(shownName(a).toCaseFolded(), shownName(b).toCaseFolded()) < 0;
  });
  // A partial read returns false but still delivers the cards it got, so the error text can appear
  // together with a filled list.
  _status->setVisible(!read || _cards.isEmpty());
  _status->setText(!read ? error.localizedDescription() : tr("There are no cards in your Contacts."));
}

void ContactPicker::filter() {
  const QString text = _search->text().trimmed();
  const ContactPredicate predicate = ContactPredicate::forContactsMatchingName(text);
  _listed.clear();
  _list->clear();
  for (const Contact &card : _cards) {
    // A name predicate without words matches no card, so an empty search has to bypass it to list
    // them all.
    if (!text.isEmpty() && !predicate.evaluate(card)) {
      continue;
    }
    _listed.append(card);
    const QString detail = detailOf(card);
    auto *item = new QListWidgetItem(detail.isEmpty() ? shownName(card) : shownName(card) + u'\n' + detail);
    item->setToolTip(detail);
    _list->addItem(item);
  }
  _list->setCurrentRow(_listed.isEmpty() ? -1 : 0);
  // An empty list can leave the current row at -1 without a signal, so the button's state is set
  // here as well.
  _choose->setEnabled(!_listed.isEmpty());
}

void ContactPicker::showRelativeToRect(const QRect &rect, QWidget *view, RectEdge preferredEdge) {
  if (view) {
    // A Qt parent owns its children: from here on the view's window deletes the picker if the
    // window goes first.
    setParent(view->window(), Qt::Popup);
  }
  // Cleared only after setParent, which hides a picker that is still visible and so ends its
  // previous showing through hideEvent.
  _closed = false;
  reloadCards();
  _search->clear();
  // clear() emits textChanged only when there was text to remove, so the newly read cards need
  // this call to be listed.
  filter();

  // Without a view, `rect` is taken to be in screen coordinates already.
  const QRect anchor = view ? QRect(view->mapToGlobal(rect.topLeft()), rect.size()) : rect;
  QScreen *screen = view && view->screen() ? view->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(anchor.center(), size());
  const QSize box = size();
  // QRect's right() and bottom() are the last pixels inside, hence the + 1. For a 40 by 20 anchor
  // at (400, 500) and a 300 by 360 box, the centre is (419, 509), so `above` is (269, 140),
  // `below` (269, 520), `left` (100, 329) and `right` (440, 329).
  const QPoint above(anchor.center().x() - box.width() / 2, anchor.top() - box.height());
  const QPoint below(anchor.center().x() - box.width() / 2, anchor.bottom() + 1);
  const QPoint left(anchor.left() - box.width(), anchor.center().y() - box.height() / 2);
  const QPoint right(anchor.right() + 1, anchor.center().y() - box.height() / 2);
  const auto fits = [&](const QPoint &p) { return available.contains(QRect(p, box)); };
  QPoint place;
  // The preferred side is given up only when the box does not fit there and does fit on the
  // opposite side; if neither fits, the preference stands and the clamping below moves the box.
  switch (preferredEdge) {
  case RectEdge::MaxY:
    place = fits(above) || !fits(below) ? above : below;
    break;
  case RectEdge::MinY:
    place = fits(below) || !fits(above) ? below : above;
    break;
  case RectEdge::MinX:
    place = fits(left) || !fits(right) ? left : right;
    break;
  case RectEdge::MaxX:
    place = fits(right) || !fits(left) ? right : left;
    break;
  }
  // Whatever the side, the picker stays on the screen.
  place.setX(
      std::clamp(place.x(), available.left(), std::max(available.left(), available.right() - box.width())));
  // std::clamp needs its upper bound to be no less than the lower one. For a box taller than the
  // screen the inner max ensures that, and the picker starts at the top edge.
  place.setY(
      std::clamp(place.y(), available.top(), std::max(available.top(), available.bottom() - box.height())));
  move(place);
  show();
  raise();
  activateWindow();
  _search->setFocus();
}

void ContactPicker::close() {
  hide();
  // hide() reaches finish through hideEvent only when the picker was visible; this call covers the
  // other case, and a second one does nothing.
  finish();
}

void ContactPicker::chooseContactAtRow(int row) {
  if (row < 0 || row >= _listed.size() || _closed) {
    return;
  }
  // Copied, so the card given to the delegate stays valid even if the callback changes `_listed`.
  const Contact card = _listed.at(row);
  if (_delegate) {
    _delegate->contactPicker(this, card);
  }
  close();
}

void ContactPicker::chooseCurrent() {
  chooseContactAtRow(_list->currentRow());
}

// The search field does not handle Escape, Up and Down itself, so Qt passes them on to the picker.
void ContactPicker::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  // Up and down move through the list while the search field keeps the keyboard.
  if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && !_listed.isEmpty()) {
    const int step = event->key() == Qt::Key_Down ? 1 : -1;
    // The selection stops at the first and last row instead of wrapping round.
    _list->setCurrentRow(std::clamp(_list->currentRow() + step, 0, int(_listed.size()) - 1));
    return;
  }
  QFrame::keyPressEvent(event);
}

// A click outside makes Qt hide the popup without going through this class's close(), so the
// delegate is told from here.
void ContactPicker::hideEvent(QHideEvent *event) {
  QFrame::hideEvent(event);
  finish();
}

void ContactPicker::finish() {
  if (_closed) {
    return;
  }
  // Set before the delegate is called, so a delegate that closes the picker from its callback is
  // not called again.
  _closed = true;
  if (_delegate) {
    _delegate->contactPickerDidClose(this);
  }
}
