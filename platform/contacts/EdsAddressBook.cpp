/*
 * Gives blocking calls over Evolution Data Server while the EDS objects live on one private worker
 * thread. A public method first asks isAvailable(), then hands a lambda to Worker::call(), which
 * queues it on the worker's main context and waits for a limited time. The lambdas capture their
 * inputs by value and return plain Qt values, so no EDS object crosses to the caller and a late
 * lambda touches nothing the caller has already left. The registry and the client cache need no
 * lock because they stay on that thread; the `stuck` and `available` flags are shared under the
 * worker's mutex.
 */
#include "platform/contacts/EdsAddressBook.h"

#include "platform/contacts/ContactStore.h"
#include "platform/contacts/VCard.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// glib's headers use the word as a field name; Qt makes it a keyword.
#undef signals
#include <libebook/libebook.h>

namespace {

// Read afresh for each step, and the availability check and the work after it each get the full
// limit: with 10000 a first fetch can block its caller for up to about 20 seconds.
std::atomic<int> callTimeoutMs{10000};

// The number at the end is part of the name and is compared exactly, so a bus that serves these
// services under another number counts as having no address books.
const char *const registryBusName = "org.gnome.evolution.dataserver.Sources5";
const char *const addressBookBusName = "org.gnome.evolution.dataserver.AddressBook10";

QString fromUtf8(const char *text) {
  return QString::fromUtf8(text ? text : "");
}

// Only reads the error; the caller still has to free it. The fallback text covers a failed call
// that left its error unset.
QString messageOf(GError *error) {
  return error ? fromUtf8(error->message) : QStringLiteral("no reason given");
}

Error unreadable(const QString &why) {
  return Error::withDescription(ContactsErrorDomain, static_cast<qint64>(ContactsErrorCode::storeNotReadable),
                                why);
}

Error notWritable(const QString &why) {
  return Error::withDescription(ContactsErrorDomain,
                                static_cast<qint64>(ContactsErrorCode::recordNotWritable), why);
}

QString timedOut() {
  return QStringLiteral("Evolution Data Server did not answer in time.");
}

// The session bus as the session gives it; no bus is ever started for us (GLib would try an X11
// autolaunch when neither is set).
QByteArray sessionBusAddress() {
  // An address set in the environment wins. Otherwise the socket is used only if it exists: with
  // XDG_RUNTIME_DIR=/run/user/1000 and a file /run/user/1000/bus, the result is
  // "unix:path=/run/user/1000/bus". An empty result means no bus, and sessionServesAddressBooks()
  // then stops before any connection attempt.
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) {
    return address;
  }
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(QFile::decodeName(runtime + "/bus")).exists()) {
    return "unix:path=" + runtime + "/bus";
  }
  return {};
}

// Asks the bus itself and waits at most 2 seconds. On true the caller owns `*reply` and must unref
// it; on false it is null and the reason is dropped, since the callers only need to know whether
// an answer came.
bool busAnswers(GDBusConnection *bus, const char *method, GVariant *arguments, const char *replyType,
                GCancellable *cancellable, GVariant **reply) {
  GError *error = nullptr;
  *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NONE, 2000, cancellable, &error);
  g_clear_error(&error);
  return *reply != nullptr;
}

// Running now, or a service the bus starts on the first call.
bool nameIsServed(GDBusConnection *bus, const char *name, GCancellable *cancellable) {
  GVariant *reply = nullptr;
  // A failed question is treated like "not running": the list of startable services is still asked
  // for. One name can therefore cost two calls, up to 4 seconds, and the two names together up to
  // 8.
  if (busAnswers(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)", cancellable, &reply)) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) {
      return true;
    }
  }
  if (!busAnswers(bus, "ListActivatableNames", nullptr, "(as)", cancellable, &reply)) {
    return false;
  }
  bool found = false;
  GVariantIter *names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const gchar *each = nullptr;
  // "&s" lends a pointer into the reply instead of copying, so `each` must not be freed and the
  // reply may be released only after the loop.
  while (g_variant_iter_loop(names, "&s", &each)) {
    found = found || g_strcmp0(each, name) == 0;
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

// Uses a connection of its own rather than GLib's shared one, so it can be closed right after the
// questions without disturbing other users of the session bus. Both services must be served: the
// registry lists the address books, the other one opens them.
bool sessionServesAddressBooks(GCancellable *cancellable) {
  const QByteArray address = sessionBusAddress();
  if (address.isEmpty()) {
    return false;
  }
  GError *error = nullptr;
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
      address.constData(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, &error);
  g_clear_error(&error);
  if (!bus) {
    return false;
  }
  const bool served =
      nameIsServed(bus, registryBusName, cancellable) && nameIsServed(bus, addressBookBusName, cancellable);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return served;
}

// What a fetch asks EDS for: a query that selects at least the cards the predicate selects (the
// predicate itself decides afterwards). Values go into the query through EDS's own builder, which
// quotes them. Empty when the predicate can select nothing.
std::optional<QByteArray> queryFor(const std::optional<ContactPredicate> &predicate) {
  EBookQuery *query = nullptr;
  if (!predicate) {
    // An empty text is contained in any field, so this selects every card.
    query = e_book_query_any_field_contains("");
  } else {
    const QStringList values = predicate->values();
    // With no values there is nothing to select, and cards() then succeeds with an empty list
    // without asking EDS.
    if (values.isEmpty()) {
      return std::nullopt;
    }
    QList<EBookQuery *> parts;
    for (const QString &value : values) {
      const QByteArray text = value.toUtf8();
      if (predicate->selectsIdentifiers()) {
        parts << e_book_query_field_test(E_CONTACT_UID, E_BOOK_QUERY_IS, text.constData());
      } else {
        // The test is deliberately wider than the predicate: "ann" is contained in "Joann", so EDS
        // returns that card, but no word of the name begins with "ann" and evaluate() in cards()
        // drops it. A narrower query here would lose cards for good.
        EBookQuery *either[] = {
            e_book_query_field_test(E_CONTACT_GIVEN_NAME, E_BOOK_QUERY_CONTAINS, text.constData()),
            e_book_query_field_test(E_CONTACT_FAMILY_NAME, E_BOOK_QUERY_CONTAINS, text.constData())};
        // TRUE passes ownership of the parts to the combined query, here and below, so the single
        // unref of `query` at the end frees the whole tree.
        parts << e_book_query_or(2, either, TRUE);
      }
    }
    // Identifiers are joined with "or", since a card has one UID and any listed one will do; name
    // words are joined with "and", since every word must match. A single part is used as it is.
    query = parts.size() == 1 ? parts.first()
            : predicate->selectsIdentifiers()
                ? e_book_query_or(static_cast<gint>(parts.size()), parts.data(), TRUE)
                : e_book_query_and(static_cast<gint>(parts.size()), parts.data(), TRUE);
  }
  gchar *text = e_book_query_to_string(query);
  e_book_query_unref(query);
  QByteArray out(text);
  g_free(text);
  return out;
}

} // namespace

// Everything that touches EDS, owned by the worker thread (the registry and the connected address
// books are used there only).
struct EdsAddressBook::Worker {
  // The members' default initialisers have run before this body, so the thread finds them all set.
  // It uses `this` unchecked for the rest of the process, so a Worker must not be destroyed once
  // built. Jobs queued before the loop runs wait in the context.
  Worker() {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    std::thread([this] {
      // Replies and signals of EDS objects made here are dispatched here, never on the main thread.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
    }).detach(); // lives as long as the process: the one connection to EDS
  }

  template <typename Result>
  std::optional<Result> call(int timeoutMs, std::function<Result(Worker *, GCancellable *)> task);

  // ---- worker thread only ----
  bool connectRegistry(GCancellable *cancellable) {
    // Asked before the registry is touched, so that a session without the services is turned down
    // here by the short bus questions. It is asked even when a registry is already held, because a
    // reset of the availability should look at the session again.
    if (!sessionServesAddressBooks(cancellable)) {
      return false;
    }
    if (registry) {
      return true;
    }
    GError *error = nullptr;
    registry = e_source_registry_new_sync(cancellable, &error);
    g_clear_error(&error);
    return registry != nullptr;
  }

  // The returned client is borrowed: the reference belongs to `clients`, and the pointer is good
  // until forget() is called for that uid. On failure the result is null, `why` holds the reason
  // and nothing is cached, so the next call tries again.
  EBookClient *clientFor(ESource *source, GCancellable *cancellable, QString *why) {
    const QString uid = fromUtf8(e_source_get_uid(source));
    if (EBookClient *client = clients.value(uid)) {
      return client;
    }
    GError *error = nullptr;
    // The 1 is how many seconds to wait for the address book's backend to report itself connected.
    EClient *client = e_book_client_connect_sync(source, 1, cancellable, &error);
    if (!client) {
      *why = messageOf(error);
      g_clear_error(&error);
      return nullptr;
    }
    clients.insert(uid, E_BOOK_CLIENT(client));
    return E_BOOK_CLIENT(client);
  }

  void forget(const QString &uid) {
    if (EBookClient *client = clients.take(uid)) {
      g_object_unref(client);
    }
  }

  // Enabled address books, the default one first, the others in the registry's order.
  QList<ESource *> addressBooks() {
    // Each source in the result carries its own reference, which the caller must release. A
    // default address book that is not enabled is left out, because `preferred` only decides the
    // position. The registry must be connected already.
    QList<ESource *> out;
    ESource *preferred = e_source_registry_ref_default_address_book(registry);
    GList *enabled = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList *each = enabled; each; each = each->next) {
      auto *source = E_SOURCE(each->data);
      if (preferred && e_source_equal(source, preferred)) {
        out.prepend(E_SOURCE(g_object_ref(source)));
      } else {
        out.append(E_SOURCE(g_object_ref(source)));
      }
    }
    g_list_free_full(enabled, g_object_unref);
    if (preferred) {
      g_object_unref(preferred);
    }
    return out;
  }

  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  // Null until connectRegistry() first succeeds, then kept. The tasks use it without a check,
  // which is why the public methods ask isAvailable() before they queue one.
  ESourceRegistry *registry = nullptr;
  // Keyed by the source's UID, with one owned reference for each client.
  QHash<QString, EBookClient *> clients;

  // ---- any thread, under `mutex` ----
  std::mutex mutex;
  bool stuck = false; // a call that timed out has not come back yet
  // No value means not asked yet. Once set, the answer stands until resetAvailabilityForTesting().
  std::optional<bool> available;
};

namespace {

// Shared by the waiting caller and the queued job, and freed by whichever lets go last, so a job
// that ends after its caller gave up still has a valid place to write to.
template <typename Result> struct CallState {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  std::optional<Result> result;
  GCancellable *cancellable = g_cancellable_new();
  ~CallState() { g_object_unref(cancellable); }
};

// Removing the source after one run makes the job run once; GLib then calls deleteJob, which also
// releases the job's hold on the CallState.
gboolean runJob(gpointer data) {
  (*static_cast<std::function<void()> *>(data))();
  return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data) {
  delete static_cast<std::function<void()> *>(data);
}

} // namespace

// Runs `task` on the worker thread and waits up to `timeoutMs` for its result. Nullopt means no
// answer: either this call timed out, or an earlier one did and is still running, in which case it
// returns at once instead of queueing behind a blocked thread. `task` must own all it uses, since
// it can outlive the caller.
template <typename Result>
std::optional<Result> EdsAddressBook::Worker::call(int timeoutMs,
                                                   std::function<Result(Worker *, GCancellable *)> task) {
  {
    std::lock_guard lock(mutex);
    if (stuck) {
      return std::nullopt;
    }
  }
  auto state = std::make_shared<CallState<Result>>();
  // The job keeps only what it owns: a caller that stopped waiting may be gone when it ends.
  auto *job = new std::function<void()>([this, state, task] {
    std::optional<Result> result;
    // A job that had not started when its caller gave up does no work, but still goes on to clear
    // `stuck`.
    if (!g_cancellable_is_cancelled(state->cancellable)) {
      result = task(this, state->cancellable);
    }
    std::lock_guard lock(state->mutex);
    state->result = std::move(result);
    state->done = true;
    if (state->abandoned) {
      // The worker's mutex is taken while the state's is held, in the same order as in the timeout
      // branch below; reversing one of them could deadlock.
      std::lock_guard workerLock(mutex);
      stuck = false;
    }
    state->finished.notify_all();
  });
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, runJob, job, deleteJob);
  std::unique_lock lock(state->mutex);
  if (!state->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&state] { return state->done; })) {
    // Still under the state's mutex, so the job has either set `done` before this or will see
    // `abandoned` afterwards. Without that, `stuck` could be set after the job had ended, and
    // nothing would clear it again.
    state->abandoned = true;
    {
      std::lock_guard workerLock(mutex);
      stuck = true;
    }
    // Asks the running EDS call to return early. The caller doesn't wait for that; `stuck` stays
    // set until the job really ends.
    g_cancellable_cancel(state->cancellable);
    return std::nullopt;
  }
  return std::move(state->result);
}

EdsAddressBook &EdsAddressBook::shared() {
  // Never destroyed: its thread may still be inside EDS when the process ends.
  static auto *book = new EdsAddressBook;
  return *book;
}

EdsAddressBook::EdsAddressBook() : _worker(std::make_shared<Worker>()) {}

bool EdsAddressBook::isAvailable(int timeoutMs) {
  {
    // The lock is released before call(), which locks the same non-recursive mutex.
    std::lock_guard lock(_worker->mutex);
    if (_worker->available) {
      return *_worker->available;
    }
  }
  const std::optional<bool> connected =
      _worker->call<bool>(timeoutMs, [](Worker *worker, GCancellable *cancellable) {
        return worker->connectRegistry(cancellable);
      });
  std::lock_guard lock(_worker->mutex);
  // A timeout is remembered as "not available", just like a plain no.
  _worker->available = connected.value_or(false);
  return *_worker->available;
}

int EdsAddressBook::operationTimeoutMs() {
  return callTimeoutMs.load();
}

void EdsAddressBook::setOperationTimeoutForTesting(int timeoutMs) {
  callTimeoutMs.store(timeoutMs);
}

void EdsAddressBook::resetAvailabilityForTesting() {
  std::lock_guard lock(_worker->mutex);
  _worker->available.reset();
}

bool EdsAddressBook::cards(const std::optional<ContactPredicate> &predicate, QList<Card> *out, Error *error) {
  // Cleared first, so a failure never leaves older cards in the list. False can still come with
  // cards: those of the address books that could be read are delivered along with the error for
  // the others.
  out->clear();
  if (!isAvailable(operationTimeoutMs())) {
    unreadable(QStringLiteral("Evolution Data Server is not running in this session.")).assignTo(error);
    return false;
  }
  const std::optional<QByteArray> query = queryFor(predicate);
  if (!query) {
    return true;
  }
  struct Fetched {
    QList<Card> cards;
    QStringList failures;
  };
  // One time limit covers all the address books together, and a timeout yields no cards at all,
  // even from books already read.
  const std::optional<Fetched> fetched = _worker->call<Fetched>(
      operationTimeoutMs(), [query = *query](Worker *worker, GCancellable *cancellable) {
        Fetched fetched;
        for (ESource *source : worker->addressBooks()) {
          const QString uid = fromUtf8(e_source_get_uid(source));
          const QString name = fromUtf8(e_source_get_display_name(source));
          QString why;
          GSList *contacts = nullptr;
          GError *gerror = nullptr;
          EBookClient *client = worker->clientFor(source, cancellable, &why);
          if (client &&
              !e_book_client_get_contacts_sync(client, query.constData(), &contacts, cancellable, &gerror)) {
            why = messageOf(gerror);
            g_clear_error(&gerror);
            worker->forget(uid); // a backend that went away is connected again next time
            client = nullptr;
          }
          g_object_unref(source);
          if (!client) {
            fetched.failures
                << QStringLiteral("The address book \u201c%1\u201d could not be read: %2").arg(name, why);
            continue;
          }
          for (GSList *each = contacts; each; each = each->next) {
            gchar *text = e_vcard_to_string(E_VCARD(each->data), EVC_FORMAT_VCARD_30);
            const QList<Contact> parsed = VCard::parse(QByteArray(text));
            g_free(text);
            // A card without an identifier is skipped, because nothing could look it up again.
            if (!parsed.isEmpty() && !parsed.first().identifier().isEmpty()) {
              fetched.cards << Card{uid, parsed.first()};
            }
          }
          g_slist_free_full(contacts, g_object_unref);
        }
        return fetched;
      });
  if (!fetched) {
    unreadable(timedOut()).assignTo(error);
    return false;
  }
  // The exact selection happens here, on the caller's thread, after EDS's wider one.
  for (const Card &card : fetched->cards) {
    if (!predicate || predicate->evaluate(card.contact)) {
      *out << card;
    }
  }
  if (!fetched->failures.isEmpty()) {
    unreadable(fetched->failures.join(QLatin1Char('\n'))).assignTo(error);
    return false;
  }
  return true;
}

// Adds the cards in order to the default address book and stops at the first failure. If the
// second of three fails, the first stays stored and gets its new identifier in `cards`, the other
// two keep theirs, and the result is false. After a timeout no identifiers are updated.
bool EdsAddressBook::addCards(QList<Contact> *cards, Error *error) {
  if (!isAvailable(operationTimeoutMs())) {
    notWritable(QStringLiteral("Evolution Data Server is not running in this session.")).assignTo(error);
    return false;
  }
  struct Added {
    QStringList uids;
    QString failure;
  };
  QList<QByteArray> texts;
  for (const Contact &card : *cards) {
    texts << VCard::serialize(card);
  }
  const std::optional<Added> added =
      _worker->call<Added>(operationTimeoutMs(), [texts](Worker *worker, GCancellable *cancellable) {
        Added added;
        ESource *source = e_source_registry_ref_default_address_book(worker->registry);
        if (!source) {
          added.failure = QStringLiteral("Evolution Data Server has no default address book.");
          return added;
        }
        QString why;
        EBookClient *client = worker->clientFor(source, cancellable, &why);
        const QString name = fromUtf8(e_source_get_display_name(source));
        const QString uid = fromUtf8(e_source_get_uid(source));
        g_object_unref(source);
        // A null client marks failure from here on: the loop is skipped if connecting failed and
        // left if adding failed, and both end in the same message with the reason in `why`.
        for (qsizetype i = 0; client && i < texts.size(); ++i) {
          EContact *contact = e_contact_new_from_vcard(texts.at(i).constData());
          gchar *newUid = nullptr;
          GError *gerror = nullptr;
          const bool ok = e_book_client_add_contact_sync(client, contact, E_BOOK_OPERATION_FLAG_NONE, &newUid,
                                                         cancellable, &gerror);
          g_object_unref(contact);
          if (!ok) {
            why = messageOf(gerror);
            g_clear_error(&gerror);
            worker->forget(uid);
            client = nullptr;
            break;
          }
          added.uids << fromUtf8(newUid);
          g_free(newUid);
        }
        if (!client) {
          added.failure = QStringLiteral("The card could not be added to the address book \u201c%1\u201d: %2")
                              .arg(name, why);
        }
        return added;
      });
  if (!added) {
    notWritable(timedOut()).assignTo(error);
    return false;
  }
  // The UIDs come in the order of the cards, so the first n belong to the first n cards. They
  // replace earlier identifiers, because EDS decides under which UID a card is stored.
  for (qsizetype i = 0; i < added->uids.size() && i < cards->size(); ++i) {
    (*cards)[i].setIdentifier(added->uids.at(i));
  }
  if (!added->failure.isEmpty()) {
    notWritable(added->failure).assignTo(error);
    return false;
  }
  return true;
}

// Empty when EDS is not available, has no default address book or does not answer in time; the
// caller can't tell these apart.
QString EdsAddressBook::defaultAddressBookUid() {
  if (!isAvailable(operationTimeoutMs())) {
    return {};
  }
  return _worker
      ->call<QString>(operationTimeoutMs(),
                      [](Worker *worker, GCancellable *) {
                        ESource *source = e_source_registry_ref_default_address_book(worker->registry);
                        const QString uid = source ? fromUtf8(e_source_get_uid(source)) : QString();
                        if (source) {
                          g_object_unref(source);
                        }
                        return uid;
                      })
      .value_or(QString());
}

QStringList EdsAddressBook::addressBookNames() {
  if (!isAvailable(operationTimeoutMs())) {
    return {};
  }
  return _worker
      ->call<QStringList>(operationTimeoutMs(),
                          [](Worker *worker, GCancellable *) {
                            QStringList names;
                            for (ESource *source : worker->addressBooks()) {
                              names << fromUtf8(e_source_get_display_name(source));
                              g_object_unref(source);
                            }
                            return names;
                          })
      .value_or(QStringList());
}

QString EdsAddressBook::folksIndividualIdentifier(const QString &sourceUid, const QString &contactUid) {
  // folks names a card "backend:store:card", each part with "\" and ":" escaped by a backslash, and
  // an individual by the SHA-1 of its card's name.
  const auto escaped = [](QString part) {
    // Backslashes go first; otherwise the ones added for colons would be doubled too. The part
    // a:b\c becomes a\:b\\c.
    return part.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char(':'), QStringLiteral("\\:"));
  };
  // The two-argument arg() fills both places in one pass, so a "%2" inside a UID is not taken for
  // a placeholder.
  const QString personaUid = QStringLiteral("eds:%1:%2").arg(escaped(sourceUid), escaped(contactUid));
  return QString::fromLatin1(QCryptographicHash::hash(personaUid.toUtf8(), QCryptographicHash::Sha1).toHex());
}
