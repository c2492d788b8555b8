/*
 * Keeps the state of one on-screen keyboard and the text last entered with it.
 * ShowGamepadTextInput opens it, DismissGamepadTextInput closes it with or without text and posts
 * a GamepadTextInputDismissed_t, and the entered text can then be read by length and content. The
 * state is shared by the whole process and guarded by one mutex.
 */
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"

#include <cstring>
#include <mutex>

namespace GAME
{

namespace
{

// `submitted` tells an empty text that was submitted from a cancelled input, since `text` is empty
// in both cases.
struct KeyboardState
{
    std::mutex lock;
    SteamUtils::GamepadTextInput keyboard;
    bool submitted = false;
    std::string text;
};

KeyboardState& GetKeyboardState()
{
    static KeyboardState state;
    return state;
}

} // namespace

bool SteamUtils::ShowGamepadTextInput(EGamepadTextInputMode inputMode, EGamepadTextInputLineMode lineMode,
                                      const char* description, uint32_t maxChars, const char* existingText)
{
    KeyboardState& state = GetKeyboardState();
    std::lock_guard<std::mutex> guard(state.lock);
    // One keyboard at a time: a second request fails and leaves the open one as it is.
    if (state.keyboard.open)
    {
        return false;
    }
    // Just the keyboard is replaced; the previously submitted text stays readable until the next
    // dismissal or reset.
    state.keyboard = GamepadTextInput{true,     inputMode,
                                      lineMode, description ? description : "",
                                      maxChars, existingText ? existingText : ""};
    return true;
}

uint32_t SteamUtils::GetEnteredGamepadTextLength()
{
    KeyboardState& state = GetKeyboardState();
    std::lock_guard<std::mutex> guard(state.lock);
    // The length leaves out the terminator, so a reader needs a buffer of at least one byte more.
    return state.submitted ? uint32_t(state.text.size()) : 0;
}

bool SteamUtils::GetEnteredGamepadTextInput(char* text, uint32_t size)
{
    KeyboardState& state = GetKeyboardState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Needs room for the terminator: \"abc\" is refused with size 3 and copied with size 4.
    // Nothing is written on failure.
    if (!state.submitted || text == nullptr || state.text.size() >= size)
    {
        return false;
    }
    std::memcpy(text, state.text.c_str(), state.text.size() + 1);
    return true;
}

SteamUtils::GamepadTextInput SteamUtils::GetGamepadTextInput()
{
    KeyboardState& state = GetKeyboardState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.keyboard;
}

void SteamUtils::DismissGamepadTextInput(const char* text)
{
    GamepadTextInputDismissed_t dismissed;
    {
        // This scope releases the lock before the post below, so the state is not locked while
        // steamstate runs.
        KeyboardState& state = GetKeyboardState();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.keyboard.open)
        {
            return;
        }
        state.keyboard.open = false;
        state.submitted = text != nullptr;
        // The limit given when the keyboard was opened is applied here, in bytes: with maxChars 4,
        // \"hello\" is kept as \"hell\".
        state.text = text ? std::string(text).substr(0, state.keyboard.maxChars) : std::string();
        dismissed.submitted = state.submitted;
        dismissed.submittedText = uint32_t(state.text.size());
    }
    steamstate::Post(GamepadTextInputDismissed_t::kCallbackId, &dismissed, sizeof(dismissed));
}

// Closes the keyboard and forgets the text without posting a dismissal.
void SteamUtils::ResetGamepadTextInput()
{
    KeyboardState& state = GetKeyboardState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.keyboard = GamepadTextInput{};
    state.submitted = false;
    state.text.clear();
}

} // namespace GAME
