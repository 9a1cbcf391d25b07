#include "app/reporting/keychain_linux.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/reporting/identity_file_keychain.h"
#include "common/product_paths.h"

namespace vesk {
namespace {

constexpr const char* kContentType = "text/plain";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Receives a GError and drops it: callers act on the status alone, and no
// keyring text is passed on to be shown or logged.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&error_); }
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// Items by class: one schema per class, its name stored with every item.
const SecretSchema* schemaFor(KeychainItemClass itemClass) {
  static const SecretSchema genericPassword = [] {
    SecretSchema schema{};
    schema.name = "kelmora.monitoring.GenericPassword";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  switch (itemClass) {
    case KeychainItemClass::genericPassword:
      break;
  }
  return &genericPassword;
}

// The table borrows the query's strings; libsecret copies what it keeps.
std::unique_ptr<GHashTable, HashTableUnref> attributesOf(const KeychainQuery& query) {
  std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
  return table;
}

ValuePtr secretValue(std::string_view data) {
  return ValuePtr(secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
}

// A Secret Service proxy that refuses every prompt instead of showing one:
// a locked keyring or a missing default collection becomes an error the
// application reports, never a dialog that nobody may be there to answer.
constexpr const char* kPromptRefused = "The keyring asked for a prompt, and prompts are not shown.";

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kPromptRefused);
  return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer userData) {
  GTask* task = g_task_new(self, cancellable, callback, userData);
  g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", kPromptRefused);
  g_object_unref(task);
}

GVariant* refusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void initNonPromptingClass(gpointer klass, gpointer) {
  auto* serviceClass = static_cast<SecretServiceClass*>(klass);
  serviceClass->prompt_sync = refusePromptSync;
  serviceClass->prompt_async = refusePromptAsync;
  serviceClass->prompt_finish = refusePromptFinish;
}

GType nonPromptingServiceType() {
  static const GType type =
      g_type_register_static_simple(SECRET_TYPE_SERVICE, "VeskNonPromptingSecretService", sizeof(SecretServiceClass),
                                    initNonPromptingClass, sizeof(SecretService), nullptr, GTypeFlags{});
  return type;
}

// Pushes a main context of its own for one operation, so the proxies'
// signal subscriptions and late callbacks land there and are dropped with
// it rather than piling up in a context nobody runs.
class OperationContext {
 public:
  OperationContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OperationContext() {
    for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OperationContext(const OperationContext&) = delete;
  OperationContext& operator=(const OperationContext&) = delete;

 private:
  GMainContext* context_;
};

// Cancels the operation when it is not done in time. libsecret waits on a
// prompt or a silent service as long as D-Bus lets it; this bounds the
// whole operation instead.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : cancellable_(G_CANCELLABLE(g_object_ref(cancellable))), watcher_([this, timeout] { watch(timeout); }) {}
  ~Deadline() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  void watch(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, timeout, [this] { return done_; })) g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once everything above exists
};

// One operation's link to the service: a non-prompting proxy with an open
// session, on the session bus.
class Session {
 public:
  explicit Session(std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new()), deadline_(cancellable_.get(), timeout) {
    ErrorSlot error;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable_.get(), error.out()));
    if (!bus_) return;
    // A lost session bus makes keychain calls fail; it must not end the
    // application, as it would by default.
    g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    service_.reset(secret_service_open_sync(nonPromptingServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                            cancellable_.get(), error.out()));
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SecretService* service() const { return service_.get(); }
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  OperationContext context_;  // first: outlives everything that may post to it
  ObjectPtr<GCancellable> cancellable_;
  Deadline deadline_;
  ObjectPtr<GDBusConnection> bus_;
  ObjectPtr<SecretService> service_;
};

class ItemList {
 public:
  explicit ItemList(GList* items) : items_(items) {}
  ~ItemList() { g_list_free_full(items_, g_object_unref); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  bool empty() const { return items_ == nullptr; }
  std::vector<SecretItem*> items() const {
    std::vector<SecretItem*> all;
    for (GList* entry = items_; entry != nullptr; entry = entry->next) all.push_back(SECRET_ITEM(entry->data));
    return all;
  }
  bool anyLocked() const {
    for (auto* item : items()) {
      if (secret_item_get_locked(item)) return true;
    }
    return false;
  }

 private:
  GList* items_;
};

// The items the query matches, locked ones included; null on failure.
std::unique_ptr<ItemList> search(const Session& session, const KeychainQuery& query, SecretSearchFlags flags) {
  ErrorSlot error;
  const auto attributes = attributesOf(query);
  auto items = std::make_unique<ItemList>(secret_service_search_sync(
      session.service(), schemaFor(query.itemClass), attributes.get(), flags, session.cancellable(), error.out()));
  if (error.failed()) return nullptr;
  return items;
}

// Runs `change` on every item the query matches, all of them unlocked; what
// stands in the way otherwise: no service, a failed search, no item, a
// locked one, or the first change that fails.
template <typename Change>
KeychainStatus changeEveryItem(std::chrono::milliseconds timeout, const KeychainQuery& query, Change change) {
  const Session session(timeout);
  if (session.service() == nullptr) return KeychainStatus::error;
  const auto found = search(session, query, SECRET_SEARCH_ALL);
  if (!found) return KeychainStatus::error;
  if (found->empty()) return KeychainStatus::itemNotFound;
  if (found->anyLocked()) return KeychainStatus::error;
  for (auto* item : found->items()) {
    ErrorSlot error;
    if (!change(item, session.cancellable(), error)) return KeychainStatus::error;
  }
  return KeychainStatus::success;
}

}  // namespace

KeychainData SecretServiceKeychain::find(const KeychainQuery& query) {
  const Session session(timeout_);
  if (session.service() == nullptr) return {KeychainStatus::error, std::nullopt};
  const auto found = search(session, query, SECRET_SEARCH_LOAD_SECRETS);
  if (!found) return {KeychainStatus::error, std::nullopt};
  if (found->empty()) return {KeychainStatus::itemNotFound, std::nullopt};
  SecretItem* item = found->items().front();
  if (secret_item_get_locked(item)) return {KeychainStatus::error, std::nullopt};
  const ValuePtr value(secret_item_get_secret(item));
  if (!value) return {KeychainStatus::success, std::nullopt};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return {KeychainStatus::success, length == 0 ? std::string() : std::string(bytes, length)};
}

KeychainStatus SecretServiceKeychain::update(const KeychainQuery& query, std::string_view data) {
  const auto value = secretValue(data);
  return changeEveryItem(timeout_, query, [&](SecretItem* item, GCancellable* cancellable, ErrorSlot& error) {
    return secret_item_set_secret_sync(item, value.get(), cancellable, error.out());
  });
}

KeychainStatus SecretServiceKeychain::add(const KeychainQuery& query, std::string_view data) {
  const Session session(timeout_);
  if (session.service() == nullptr) return KeychainStatus::error;
  const auto attributes = attributesOf(query);
  const auto value = secretValue(data);
  ErrorSlot error;
  // The label is what keyring managers show; the service names the item.
  const bool stored = secret_service_store_sync(session.service(), schemaFor(query.itemClass), attributes.get(),
                                                SECRET_COLLECTION_DEFAULT, query.service.c_str(), value.get(),
                                                session.cancellable(), error.out());
  return stored ? KeychainStatus::success : KeychainStatus::error;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
  return changeEveryItem(timeout_, query, [](SecretItem* item, GCancellable* cancellable, ErrorSlot& error) {
    return secret_item_delete_sync(item, cancellable, error.out());
  });
}

bool secretServiceReachable(std::chrono::milliseconds timeout) { return Session(timeout).service() != nullptr; }

std::unique_ptr<Keychain> makeUserKeychain() { return std::make_unique<SecretServiceKeychain>(); }

std::unique_ptr<Keychain> makeHeadlessKeychain(const UserFolders& folders) {
  if (secretServiceReachable(SecretServiceKeychain::kProbeTimeout)) return makeUserKeychain();
  return std::make_unique<IdentityFileKeychain>(folders.identityFile());
}

}  // namespace vesk
