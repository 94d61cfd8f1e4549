#ifndef VisualAnimationCluster_h
#define VisualAnimationCluster_h

#include "VisualAnimationCollection.h"

namespace Orbel {

/// Runs all its members at once; it ends when the last of them has ended. Render thread only.
class VisualAnimationCluster : public VisualAnimationCollection {
public:
    VisualAnimationCluster() = default;
    VisualAnimationCluster(const VisualAnimationCluster& other) = default;
    VisualAnimationCluster& operator=(const VisualAnimationCluster& other) = default;
    ~VisualAnimationCluster() override = default;

    VisualAnimationCluster* clone() const override;

    void start() override;
    void update() override;
    /// Applies the value of every running member, then the additional action.
    void animate() override;
    /// Reports the cluster's end to its parent collection once every member has ended.
    void handleOneCollectionItemAnimationDied() override;
};

}  // namespace Orbel

#endif
