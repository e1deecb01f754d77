#pragma once
// A keyring that holds its answer, as the system's does while its prompt
// waits on a person: a collection of the session's gnome-keyring that is
// locked, while this process stands in for the keyring's prompter. A call
// that needs the collection makes gnome-keyring ask for its password; the
// prompt is "shown" and nobody answers it until dismiss_prompts(), which
// answers as a person pressing Cancel. Other collections go on as usual.
//
//   std::string why;
//   std::unique_ptr<HeldKeyring> held = HeldKeyring::create(why);
//   keychain::SecretServiceStore store(held->collection());
//   held->lock();
//   // store.save(...) now waits until held->dismiss_prompts().
//
// Only for the private session bus of scripts/keyring-session: the process
// takes the prompter's bus name, which it waits for while another test
// process holds it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace norvex::testing {

// True when scripts/keyring-session started the private Secret Service
// (NORVEX_TEST_SECRET_SERVICE=1).
bool private_secret_service();

class HeldKeyring {
public:
    // An unlocked collection of its own, labelled with the process id; none
    // (and `error` says why) without gnome-keyring on the session bus.
    static std::unique_ptr<HeldKeyring> create(std::string& error);
    HeldKeyring(const HeldKeyring&) = delete;
    HeldKeyring& operator=(const HeldKeyring&) = delete;
    // Dismisses what is still shown, deletes the collection, gives the
    // prompter's name back.
    ~HeldKeyring();

    // The collection's D-Bus object path, for keychain::SecretServiceStore.
    const std::string& collection() const { return collection_; }
    bool lock();
    // The prompts shown and not yet answered.
    std::size_t prompts_shown();
    bool wait_for_prompt(std::chrono::milliseconds timeout);
    void dismiss_prompts();

    // The prompter's side, on its own thread.
    void prompt_ready(std::string sender, std::string callback);
    void prompt_shown(std::string sender, std::string callback);
    void prompt_stopped(const std::string& callback);

private:
    HeldKeyring() = default;
    bool start(std::string& error);
    bool take_prompter_name(std::string& error);
    bool create_collection(std::string& error);
    void answer(const std::pair<std::string, std::string>& prompt, const char* reply);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    unsigned registration_ = 0;
    std::thread thread_;
    std::string collection_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> shown_;  // sender, callback
};

}  // namespace norvex::testing
