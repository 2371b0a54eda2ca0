/*
 * Holds at most one greeting for the whole process, set by UseGreeting. Each accessor takes its
 * part from that greeting when it has the part and falls back to the stored asset or standard
 * value otherwise. The returned pointers point into data the held greeting owns.
 */
#include "show/active_greeting.h"

#include <utility>

#include "core/text.h"
#include "greeting/message_check.h"
#include "greeting/standard_words.h"
#include "media/assets.h"

namespace gs {
namespace {
std::optional<Greeting> g_greeting;
}  // namespace

void UseGreeting(Greeting greeting) {
  g_greeting = std::move(greeting);
}

const Greeting* ActiveGreeting() {
  return g_greeting ? &*g_greeting : nullptr;
}

const ByteBlock* CardPicture(int n) {
  // The greeting's cards are used only when there are exactly four. Otherwise all four stored
  // cards are used, never a mix. n is not checked and must be 1 to 4.
  if (g_greeting && g_greeting->cards.size() == 4) return g_greeting->cards[n - 1].bytes.get();
  static const ByteBlock* const kStored[] = {&assets::card_1, &assets::card_2, &assets::card_3,
                                             &assets::card_4};
  return kStored[n - 1];
}

const ByteBlock* CentrePicture() {
  if (g_greeting && g_greeting->centrepiece) return g_greeting->centrepiece->bytes.get();
  return &assets::centrepiece;
}

const ByteBlock* IntroTune() {
  if (g_greeting && g_greeting->intro_tune) return g_greeting->intro_tune->bytes.get();
  return &assets::intro_tune;
}

const ByteBlock* SongAfterTuneChange() {
  if (g_greeting && g_greeting->song) return g_greeting->song->bytes.get();
  // Null here means the show plays no song after the tune change, not a stored one.
  return nullptr;
}

std::string ClosingText() {
  if (!g_greeting || !g_greeting->message) return kStandardClosingText;
  return MessageText(*g_greeting);
}

bool HasPersonalMessage() {
  return g_greeting && g_greeting->message;
}

bool ClosingMarks() {
  // With no greeting the marks are shown; with a greeting its own flag decides.
  return !g_greeting || g_greeting->marks;
}

int32_t ClosingSeconds() {
  // Without a greeting the countdown starts at 0.
  return g_greeting ? g_greeting->closing_seconds : 0;
}

std::optional<uint32_t> StartTextColour() {
  if (!g_greeting || !g_greeting->text_colour) return std::nullopt;
  const GreetingColour& c = *g_greeting->text_colour;
  return RgbColour(c.red, c.green, c.blue);
}

}  // namespace gs
