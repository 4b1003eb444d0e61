// What plays in the rig, in a title and a sentence: a NAM capture, a starting voicing, a quick match or
// a learned amp, chosen from the rig's capture, report and learned model.
#include <cstdio>

#include "panels/gravik/gravik_panel.h"

namespace vq {

namespace {

// Compares the start of each limit, with case, and gives false for an empty list. The callers pass
// the opening words of the report's own sentences, so rewording a limit there changes which
// explanation is chosen here.
bool any_starts_with(const std::vector<std::string>& limits, std::string_view words) {
  for (const std::string& l : limits)
    if (std::string_view(l).starts_with(words)) return true;
  return false;
}

}  // namespace

// The first match wins, so the order is the rule: a NAM capture, then no report, then the learned
// amp, then the reasons for a quick match. The report is read only after the test that it exists.
CaptureExplanation capture_explanation(const RigCache& rig) {
  const char* word = rig.instrument == 1 ? "bass" : "guitar";
  if (rig.capture_line)
    return {
        "NAM capture",
        *rig.capture_line + ". Gain drives it harder or softer; the tone knobs and cabinet work around it."};
  if (!rig.report)
    return {"A starting rig",
            rig.voicing_label + " voicing with a generic cabinet. Nothing has been captured into it yet."};
  const gravik::Report& r = *rig.report;
  // Stays empty unless both scores are above zero, so the sentences that append it simply end
  // earlier. Scores of 71.6 and 83.2 give "Quick match 72, learned amp 83."
  std::string q;
  if (r.score_parametric > 0.0 && r.score_learned > 0.0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Quick match %.0f, learned amp %.0f.", r.score_parametric,
                  r.score_learned);
    q = buf;
  }
  if (rig.learned == 0)
    return {"Learned amp, from the DI of the same take",
            "Learned by comparing your DI with the record directly: the closest a match gets. " + q};
  if (rig.learned == 1)
    return {
        "Learned amp, read from the section by the trained model",
        "On real amps with a known answer it comes out closer than the quick match far more often than not, "
        "from clean to high gain, so it is what plays. It is not scored: A/B it against the record."};
  if (any_starts_with(r.limits, "A saturated tone"))
    return {
        "Quick match",
        "A saturated tone (crunch or more): here the fitted gain stages measure as close as the learned amp "
        "or closer, so the quick match plays, with its gain set from the learned reading. " +
            q};
  if (any_starts_with(r.limits, "Learning the amp did not") ||
      any_starts_with(r.limits, "The learned amp did not"))
    return {"Quick match",
            "The learned amp did not come out closer on this section, so the quick match plays. " + q};
  if (any_starts_with(r.limits, "Too little of the"))
    return {"Quick match",
            std::string("Too little of the ") + word + " in the section to learn the amp from."};
  // Reached when none of the known limits explains the quick match; a capture with learning
  // switched off is told apart from one that gives no reason.
  if (r.learn == "off")
    return {"Quick match", "A fitted amp and cabinet. Learning the amp was switched off for this capture."};
  return {"Quick match", "A fitted amp and cabinet. The amp was not learned from this section."};
}

}  // namespace vq
