/*
 * Sets up a gnome-keyring collection whose unlock prompt a test can leave hanging and later
 * cancel. create() exports a prompter object on a private bus connection, then claims the
 * prompter's bus name, then makes the collection. From there two threads meet: the object's own
 * thread receives the keyring's prompter calls and records them in shown_, while the test's thread
 * counts, awaits and dismisses them. The mutex guards shown_, and replies to the keyring are sent
 * without holding it.
 */
#include "support/held_keyring.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace norvex::testing {

namespace {

constexpr const char* SECRETS = "org.freedesktop.secrets";
constexpr const char* SECRETS_PATH = "/org/freedesktop/secrets";
constexpr const char* SERVICE_INTERFACE = "org.freedesktop.Secret.Service";
// gnome-keyring's own interface, which makes a collection from a password
// without a prompt.
constexpr const char* MASTER_PASSWORD_INTERFACE = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
// The prompter gnome-keyring asks to show its prompts, and the callback
// interface a prompter answers on.
constexpr const char* PROMPTER = "org.gnome.keyring.SystemPrompter";
constexpr const char* PROMPTER_PATH = "/org/gnome/keyring/Prompter";
constexpr const char* PROMPTER_CALLBACK = "org.gnome.keyring.internal.Prompter.Callback";
// Bounds every blocking call made through call(), so one silent peer costs at most 10 seconds.
constexpr int CALL_TIMEOUT_MS = 10000;

// GDBus checks incoming calls against this description before on_prompter_call sees them, so the
// handler can rely on these three method names and on the callback path being the first argument.
constexpr const char* PROMPTER_XML = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg name="callback" type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/>
      <arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg name="callback" type="o" direction="in"/></method>
  </interface>
</node>)";

// A call's reply, or none with the error's text in `error`.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, std::string& error) {
    GError* failure = nullptr;
    // A floating `parameters` is consumed here whether or not the call succeeds, so callers own
    // only the reply and must unref it.
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &failure);
    if (reply == nullptr) {
        error = std::string(method) + ": " + (failure != nullptr ? failure->message : "no reply");
        g_clear_error(&failure);
    }
    return reply;
}

void on_prompter_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // The pointer is the raw `this` given at registration; the destructor unregisters the object
    // before it goes.
    auto* held = static_cast<HeldKeyring*>(data);
    const gchar* callback = nullptr;
    g_variant_get_child(parameters, 0, "&o", &callback);
    const std::string_view name(method);
    // Copied because a shown prompt is kept in shown_ long after this call returns.
    std::string caller(sender != nullptr ? sender : "");
    std::string path(callback != nullptr ? callback : "");
    // Replies first, since prompt_ready calls back into the sender and blocks until it answers.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "BeginPrompting") {
        held->prompt_ready(std::move(caller), std::move(path));
    } else if (name == "PerformPrompt") {
        held->prompt_shown(std::move(caller), std::move(path));
    } else {
        // StopPrompting, the one method left in the described interface.
        held->prompt_stopped(path);
    }
}

const GDBusInterfaceVTable PROMPTER_VTABLE = {on_prompter_call, nullptr, nullptr, {}};

}  // namespace

bool private_secret_service() {
    const char* enabled = std::getenv("NORVEX_TEST_SECRET_SERVICE");
    // Only the exact value "1" counts: unset, empty or "true" all give false.
    return enabled != nullptr && std::string_view(enabled) == "1";
}

std::unique_ptr<HeldKeyring> HeldKeyring::create(std::string& error) {
    std::unique_ptr<HeldKeyring> held(new HeldKeyring);
    // The first step that fails ends the chain with its text in `error`; the destructor then
    // undoes whatever the earlier steps had set up.
    if (!held->start(error) || !held->take_prompter_name(error) || !held->create_collection(error)) return nullptr;
    return held;
}

bool HeldKeyring::start(std::string& error) {
    GError* failure = nullptr;
    // Only the address is asked for, because g_bus_get_sync would hand back the connection shared
    // by the whole process.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (address == nullptr) {
        error = failure != nullptr ? failure->message : "no session bus";
        g_clear_error(&failure);
        return false;
    }
    // The prompter's calls are served on a thread of this object's, in a
    // context of its own; the connection is its own too, so that its name
    // goes with it.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers an object's calls in the context that is the thread default when it is
    // registered, so this push must come before the registration below.
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    g_free(address);
    if (bus_ != nullptr) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(PROMPTER_XML, nullptr);
        registration_ = g_dbus_connection_register_object(bus_, PROMPTER_PATH, node->interfaces[0], &PROMPTER_VTABLE,
                                                          this, nullptr, &failure);
        g_dbus_node_info_unref(node);
    }
    g_main_context_pop_thread_default(context_);
    // Registration ids are never 0 on success, so 0 marks failure. The thread has not started yet
    // on this path.
    if (bus_ == nullptr || registration_ == 0) {
        error = failure != nullptr ? failure->message : "cannot serve the prompter";
        g_clear_error(&failure);
        return false;
    }
    // Started last, when the context, loop and registration it serves all exist.
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    return true;
}

bool HeldKeyring::take_prompter_name(std::string& error) {
    // Queued behind another test process that holds it.
    GVariant* reply = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", PROMPTER, 0u), error);
    if (reply == nullptr) return false;
    // The reply's code is not read: granted or merely queued, the loop below learns the outcome by
    // asking who owns the name.
    g_variant_unref(reply);
    const std::string own(g_dbus_connection_get_unique_name(bus_));
    // Each of the others holds it for a test or two; under the sanitizers,
    // on a loaded machine, minutes in all.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < give_up) {
        GVariant* owner = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", g_variant_new("(s)", PROMPTER), error);
        bool ours = false;
        if (owner != nullptr) {
            const gchar* name = nullptr;
            g_variant_get(owner, "(&s)", &name);
            // Owners are reported by unique connection name, such as ":1.42", so this is true only
            // once this very connection holds the name.
            ours = own == name;
            g_variant_unref(owner);
        }
        if (ours) return true;
        // A 50 ms pause means at most about 6000 lookups in the five minutes.
        usleep(50000);
    }
    error = "another process kept the prompter's name";
    return false;
}

bool HeldKeyring::create_collection(std::string& error) {
    GVariant* opened = call(bus_, SECRETS, SECRETS_PATH, SERVICE_INTERFACE, "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), error);
    if (opened == nullptr) return false;
    // Borrowed from `opened`, which therefore stays referenced until the secret has been built.
    const gchar* session = nullptr;
    g_variant_get(opened, "(v&o)", nullptr, &session);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    const std::string label = "norvex-held-" + std::to_string(getpid());
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(label.c_str()));
    static constexpr char PASSWORD[] = "held-keyring";
    // A Secret Service secret: session path, algorithm parameters, value and content type. The
    // value's length leaves out the terminating null, so 12 bytes are sent and not the array's 13.
    GVariant* secret =
        g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, PASSWORD, sizeof(PASSWORD) - 1, 1), "text/plain");
    GVariant* created = call(bus_, SECRETS, SECRETS_PATH, MASTER_PASSWORD_INTERFACE, "CreateWithMasterPassword",
                             g_variant_new("(a{sv}@(oayays))", &properties, secret), error);
    g_variant_unref(opened);
    if (created == nullptr) return false;
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    // Set only on success; the destructor takes an empty path to mean there is nothing to delete.
    collection_ = path;
    g_variant_unref(created);
    return true;
}

// True means the keyring replied to the Lock call; the contents of the reply are dropped unread.
bool HeldKeyring::lock() {
    std::string error;
    GVariant* paths[] = {g_variant_new_object_path(collection_.c_str())};
    GVariant* reply = call(bus_, SECRETS, SECRETS_PATH, SERVICE_INTERFACE, "Lock",
                           g_variant_new("(@ao)", g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, paths, 1)), error);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

void HeldKeyring::prompt_ready(std::string sender, std::string callback) {
    // Ready to show it: gnome-keyring then asks for the password.
    answer({std::move(sender), std::move(callback)}, "");
}

void HeldKeyring::prompt_shown(std::string sender, std::string callback) {
    {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(std::move(sender), std::move(callback));
    }
    changed_.notify_all();
}

void HeldKeyring::prompt_stopped(const std::string& callback) {
    std::lock_guard lock(mutex_);
    // Matches on the callback path alone and removes every entry that has it, so a prompt
    // performed twice on one callback disappears whole.
    std::erase_if(shown_, [&](const auto& prompt) { return prompt.second == callback; });
}

std::size_t HeldKeyring::prompts_shown() {
    std::lock_guard lock(mutex_);
    return shown_.size();
}

bool HeldKeyring::wait_for_prompt(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a prompt already shown returns true at once;
    // false means the timeout passed with none.
    return changed_.wait_for(lock, timeout, [this] { return !shown_.empty(); });
}

void HeldKeyring::dismiss_prompts() {
    std::vector<std::pair<std::string, std::string>> shown;
    {
        std::lock_guard lock(mutex_);
        // Emptying the list under the lock keeps a second dismissal from answering the same
        // prompts. The answers go out after the lock is released, because each one blocks and
        // prompt_stopped may need the mutex on the other thread in the meantime.
        shown.swap(shown_);
    }
    for (const auto& prompt : shown) answer(prompt, "no");
}

void HeldKeyring::answer(const std::pair<std::string, std::string>& prompt, const char* reply) {
    GVariantBuilder properties;
    // Left empty: the answer carries no prompt properties.
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    std::string error;
    GVariant* answered = call(bus_, prompt.first.c_str(), prompt.second.c_str(), PROMPTER_CALLBACK, "PromptReady",
                              g_variant_new("(sa{sv}s)", reply, &properties, ""), error);
    if (answered != nullptr) g_variant_unref(answered);
}

HeldKeyring::~HeldKeyring() {
    if (bus_ != nullptr) {
        // Comes first, while the prompter thread still runs and can serve calls that the answers
        // or the deletion bring.
        dismiss_prompts();
        if (!collection_.empty()) {
            std::string error;
            GVariant* reply =
                call(bus_, SECRETS, collection_.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr, error);
            if (reply != nullptr) g_variant_unref(reply);
        }
        if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
        // Closing the connection makes the bus drop its names, and with them any place still held
        // in the queue.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    }
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    // The thread uses loop_ and context_, so it must end before they are released below. It is not
    // joinable when start() failed early.
    if (thread_.joinable()) thread_.join();
    if (bus_ != nullptr) g_object_unref(bus_);
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
}

}  // namespace norvex::testing
