// The bounds of phrase expansion (scnBounds.h).
#include "scnBounds.h"

namespace kestrova {

void tExpansionBounds::StartRequest(std::size_t work, const std::atomic<bool>* stop) {
  requestLeft_ = work;
  stop_ = stop;
  cut_ = tCompositionCut{};
}

bool tExpansionBounds::StartComposition(std::int32_t ident) {
  depth_ = 0;
  used_ = 0;
  exhausted_ = false;
  ident_ = ident;
  requestBound_ = requestLeft_ <= kMaxComposedSize;
  limit_ = requestBound_ ? requestLeft_ : kMaxComposedSize;
  if (Stopped()) return false;
  if (limit_ == 0) {
    exhausted_ = true;
    return false;
  }
  return true;
}

void tExpansionBounds::EndComposition() {
  if (requestLeft_ != kUnbounded) requestLeft_ -= used_ < requestLeft_ ? used_ : requestLeft_;
  // Charges used_ against the request budget, clamped so requestLeft_ cannot wrap below zero. Only
  // a composition that ran out, with no stop recorded, goes on to record a cut.
  if (!exhausted_ || cut_.stopped) return;
  // When the request budget set this composition's limit, running out ends the whole request.
  // Otherwise only the first composition to hit its own size cap is recorded.
  if (requestBound_) {
    cut_.request = true;
    requestLeft_ = 0;
  } else if (!cut_.ident) {
    cut_.ident = true;
    cut_.identNumber = ident_;
  }
}

// Resets the cap to the per-composition maximum without consulting requestLeft_.
void tExpansionBounds::StartExpansion() {
  used_ = 0;
  limit_ = kMaxComposedSize;
  exhausted_ = false;
}

// Setting cut_.stopped makes later EndComposition calls record no other cut.
bool tExpansionBounds::NoteStopped() {
  exhausted_ = true;
  cut_.stopped = true;
  return true;
}

bool tExpansionBounds::NoteBoundReached() {
  exhausted_ = true;
  if (observer_ != nullptr) observer_->OnBound(tExpansionBound::kSize);
  return false;
}

bool tExpansionBounds::DropsNested() {
  if (!AtDepthLimit()) return false;
  if (observer_ != nullptr) observer_->OnBound(tExpansionBound::kDepth);
  return true;
}

}  // namespace kestrova
