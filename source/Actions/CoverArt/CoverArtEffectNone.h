#ifndef CoverArtEffectNone_h
#define CoverArtEffectNone_h

#include "CoverArtEffect.h"
#include "VisualAsset.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

/// The plain effect: the cover as a flat picture, as large as the canvas allows, with an
/// optional mirrored reflection below it that fades from the cover's lower edge to nothing.
class CoverArtEffectNone : public CoverArtEffect {
public:
    /// The reflection's top edge, and its resting opacity.
    static constexpr double _reflectionColorOpaqueValue = 0.35;
    static constexpr double _clampOpacityOnLyricsPresent = 0.15;
    static constexpr double _clampOpacityOnPause = 0.05;

    /// Takes the actor's present cover, if any, so that an exchange of effects needs no new image.
    explicit CoverArtEffectNone(CoverArtActor* coverArtActor);
    ~CoverArtEffectNone() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override;
    void setAlbumCoverArtWorkImage(const VisualImage& image) override;
    void fadeFromTo(double from, double to, uint32_t durationInMilliseconds) override;
    void fadeTo(double to, double speed) override;
    void handleStop() override;
    void handlePause() override;
    void handleResume() override;
    void reshape(VisualAsset& coverArtAsset) override;
    void handleMessage(CoverArtEffectMessage message, void* pointer) override;

    bool isShowingReflection() const { return showReflection; }
    VisualAsset& getReflectionAsset() { return reflectionAsset; }

private:
    void layOutCover(VisualAsset& coverArtAsset);
    void layOutReflection(VisualAsset& coverArtAsset);
    void buildCoverQuad(VisualAsset& coverArtAsset);
    void buildReflectionQuad();
    /// The reflection's opacity while the cover rests at its full opacity.
    double reflectionRestingOpacity() const;
    void fadeReflection(double from, double to, uint32_t durationInMilliseconds);

    VisualAsset reflectionAsset;
    VisualItemIdentifier coverVertexChainIdentifier;
    VisualItemIdentifier reflectionVertexChainIdentifier;
    bool showReflection;
};

}  // namespace Orbel

#endif
