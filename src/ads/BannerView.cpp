/*
 * Keeps a banner's state in flags and reports the outcome of its loads; the drawing is done
 * elsewhere from IsVisible. LoadAd enters the banner in the shared list and schedules an answer,
 * which sets loaded_ and raises one of the two events.
 */
#include "ads/BannerView.h"

#include <algorithm>
#include <stdexcept>

#include "ads/Internal.h"

namespace ads {

BannerView::BannerView(std::string adUnitId, AdSize size, AdPosition position)
    : adUnitId_(std::move(adUnitId)), size_(size), position_(position) {
  detail::Trace("BannerView.Create", {{"width", size_.width},
                                      {"height", size_.height},
                                      {"position", position_ == AdPosition::Bottom ? "bottom" : "top"}});
}

void BannerView::LoadAd(const AdRequest&) {
  detail::Trace("BannerView.LoadAd");
  std::weak_ptr<BannerView> self = weak_from_this();
  auto& banners = detail::S().banners;
  // Dead entries are dropped at each load, and a banner already listed is not added again, so
  // repeated loads leave one entry.
  std::erase_if(banners, [](auto& w) { return w.expired(); });
  if (!self.expired() && std::none_of(banners.begin(), banners.end(), [&](auto& w) { return w.lock().get() == this; }))
    banners.push_back(self);
  // The weak pointer lets the banner die while a load is pending.
  detail::ScheduleLoad([self](bool filled) {
    auto b = self.lock();
    if (!b || b->destroyed_) return;
    if (filled) {
      // Set before the event, so a handler already sees the banner as loaded. A later failed load
      // does not clear it.
      b->loaded_ = true;
      detail::Trace("BannerView.OnBannerAdLoaded");
      b->OnBannerAdLoaded.Invoke();
    } else {
      LoadAdError e = detail::NoFill();
      detail::Trace("BannerView.OnBannerAdLoadFailed", {{"error", e.message}});
      b->OnBannerAdLoadFailed.Invoke(e);
    }
  });
}

void BannerView::Show() {
  detail::Trace("BannerView.Show");
  if (destroyed_) throw std::logic_error("The banner was destroyed.");
  shown_ = true;
}

void BannerView::Hide() {
  detail::Trace("BannerView.Hide");
  shown_ = false;
}

void BannerView::Destroy() {
  detail::Trace("BannerView.Destroy");
  destroyed_ = true;
}

}  // namespace ads
