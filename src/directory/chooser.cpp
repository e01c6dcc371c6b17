// Asking the caller whom he means, the same way for every command that names
// a player: at the fire (actions, whispers, ignores, pages) and in the menu
// (pages).
#include <strings.h>

#include <cstdio>
#include <vector>

#include "dialogs/dialogs.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

namespace {

bool is_word(const char *text, const char *longer, const char *shorter) {
  return strcasecmp(text, longer) == 0 || strcasecmp(text, shorter) == 0;
}

std::string read_answer(const TargetPrompt &prompt) {
  // One byte more than may be typed, for the closing null; the zero fill makes an untouched buffer
  // an empty answer.
  std::vector<char> typed(static_cast<std::size_t>(prompt.max_length) + 1, '\0');
  if (prompt.in_box) {
    PromptString(prompt.prompt, typed.data(), prompt.max_length, prompt.lowest, prompt.highest, 1);
  } else {
    od_printf("%s", prompt.prompt);
    od_input_str(typed.data(), prompt.max_length, prompt.lowest, prompt.highest);
  }
  return typed.data();
}

}  // namespace

void ListedScreen::show() {
  ListTarnOnLine();
  shown = true;
}

// Clearing the flag makes a second call harmless, and without a list shown nothing is put back.
void ListedScreen::restore() {
  if (shown) od_restore_screen(screen);
  shown = false;
}

std::optional<Target> choose_target(const TargetPrompt &prompt, ListedScreen &list) {
  std::string given = prompt.first_answer;
  for (;;) {
    std::string typed;
    // The swap empties `given`, so an answer typed in advance is used once and the next round
    // asks.
    if (!given.empty()) {
      typed.swap(given);
    } else {
      typed = read_answer(prompt);
    }
    // Looking at the list is no refusal: the loop asks again even when `ask_again` is false.
    if (is_word(typed.c_str(), "LIST", "L")) {
      list.show();
      continue;
    }
    const bool quit = (typed.empty() && !prompt.own_empty) || is_word(typed.c_str(), "QUIT", "Q");
    if (quit || (prompt.own_answer && prompt.own_answer(typed))) return std::nullopt;

    // The 1 lets a typed number mean a node. CheckTarnInput itself tells the caller why nobody was
    // chosen.
    TargetLookup lookup = CheckTarnInput(typed.c_str(), 1, prompt.scope);
    if (lookup.target) return std::move(lookup.target);
    // The wait lets him read that reason before the next prompt or restored screen covers it.
    if (prompt.pause_always || list.shown) {
      od_printf("\n\r");
      g_pause();
      if (prompt.ask_again) od_printf("\n\r");
    }
    if (!prompt.ask_again) return std::nullopt;
  }
}

}  // namespace tarn
