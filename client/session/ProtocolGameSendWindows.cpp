// Client messages of the game's windows: outfits and their extensions, imbuements, prey, quests and
// modal dialogs.
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/view/Outfit.h>
#include <framework/stdext/Logger.h>

using clientmessages::newMessage;

// ---------------------------------------------------------------- outfits

void ProtocolGame::sendRequestOutfit()
{
    send(newMessage(0xD2));
}

// The features decide which fields are present, and no field carries a tag. The server must
// therefore go by the same features and the same order; one field too many or too few shifts all
// that follow.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const OutputMessagePtr msg = newMessage(0xD3);
    // Both conditions must hold. Version 1219 gets no leading byte even with the feature on; 1220
    // is the first that can.
    if (g_game.getFeature(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > 1219) msg->addU8(0);
    // Without the feature only the low byte of the look type is sent: 1000 would go out as 232.
    if (g_game.getFeature(Kav::GameLooktypeU16))
        msg->addU16(static_cast<uint16>(outfit.getId()));
    else
        msg->addU8(static_cast<uint8>(outfit.getId()));
    // The four body parts are sent under any feature set, one byte each, in the order head, body,
    // legs, feet.
    msg->addFields(static_cast<uint8>(outfit.getHead()), static_cast<uint8>(outfit.getBody()),
                   static_cast<uint8>(outfit.getLegs()), static_cast<uint8>(outfit.getFeet()));
    if (g_game.getFeature(Kav::GamePlayerAddons)) msg->addU8(static_cast<uint8>(outfit.getAddons()));
    if (g_game.getFeature(Kav::GamePlayerMounts)) msg->addU16(static_cast<uint16>(outfit.getMount()));
    // One feature covers three values, so they are written together as 6 bytes or not at all.
    if (g_game.getFeature(Kav::GameWingsAuraBirds)) {
        msg->addFields(static_cast<uint16>(outfit.getWings()), static_cast<uint16>(outfit.getAura()),
                       static_cast<uint16>(outfit.getBirds()));
    }
    // The shader is sent as a string, so the place of the bars after it depends on its length.
    if (g_game.getFeature(Kav::GameOutfitShaders)) msg->addString(outfit.getShader());
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        msg->addFields(static_cast<uint16>(outfit.getHealthBar()), static_cast<uint16>(outfit.getManaBar()));
    }
    send(msg);
}

void ProtocolGame::sendOutfitExtensionStatus(int mount, int wings, int aura, int shader, int healthBar, int manaBar)
{
    // The flags are read once because they serve twice: to refuse the call when none is set, and
    // to choose the fields below.
    const bool mounts = g_game.getFeature(Kav::GamePlayerMounts);
    const bool wingsAuraBirds = g_game.getFeature(Kav::GameWingsAuraBirds);
    const bool shaders = g_game.getFeature(Kav::GameOutfitShaders);
    const bool bars = g_game.getFeature(Kav::GameOutfitBars);
    // One supported extension is enough to send. Values belonging to the features that are off are
    // then left out without a message in the log.
    if (!mounts && !wingsAuraBirds && !shaders && !bars) {
        g_logger.error("ProtocolGame::sendOutfitExtensionStatus does not support the current protocol.");
        return;
    }
    // Each value goes out as its low byte: -1 ("leave as it is") becomes 0xFF.
    const OutputMessagePtr msg = newMessage(0xD4);
    if (mounts) msg->addU8(static_cast<uint8>(mount));
    if (wingsAuraBirds) {
        // As only the low byte is sent, 255 and -1 look the same to the server, so real values
        // have to stay at 254 or below.
        msg->addU8(static_cast<uint8>(wings));
        msg->addU8(static_cast<uint8>(aura));
        msg->addU8(0xFF); // birds are never switched from here
    }
    if (shaders) msg->addU8(static_cast<uint8>(shader));
    // Health and mana bar share one feature; to change just one of them, a caller passes -1 for
    // the other.
    if (bars) {
        msg->addU8(static_cast<uint8>(healthBar));
        msg->addU8(static_cast<uint8>(manaBar));
    }
    send(msg);
}

// ---------------------------------------------------------------- imbuements and prey

void ProtocolGame::sendApplyImbuement(int slot, uint32 imbuementId, bool protectionCharm)
{
    const OutputMessagePtr msg = newMessage(0xD5);
    msg->addU8(static_cast<uint8>(slot));
    // The imbuement id keeps its full 32 bits, while the slot before it is cut to one byte.
    msg->addU32(imbuementId);
    msg->addU8(protectionCharm ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendClearImbuement(int slot)
{
    const OutputMessagePtr msg = newMessage(0xD6);
    // The slot alone says what to clear; no imbuement id is sent.
    msg->addU8(static_cast<uint8>(slot));
    send(msg);
}

void ProtocolGame::sendCloseImbuingWindow()
{
    send(newMessage(0xD7));
}

void ProtocolGame::sendPreyRequest()
{
    send(newMessage(0xED));
}

void ProtocolGame::sendPreyAction(int slot, int action, int option)
{
    const OutputMessagePtr msg = newMessage(0xEB);
    msg->addU8(static_cast<uint8>(slot));
    // The server reads the option by the action byte it receives, so the byte decides what follows.
    const uint8 sentAction = static_cast<uint8>(action);
    // Testing the sent byte keeps the body in step with it: an action of 258 goes out as 2 and so
    // gets its one-byte option. For actions other than 2, 4 and 5 the message ends here and the
    // caller's option is ignored.
    msg->addU8(sentAction);
    // Picking a listed creature or a bonus takes a byte; a creature chosen by race takes its race id.
    if (sentAction == 2 || sentAction == 5)
        msg->addU8(static_cast<uint8>(option));
    else if (sentAction == 4)
        msg->addU16(static_cast<uint16>(option));
    send(msg);
}

// ---------------------------------------------------------------- quests and dialogs

void ProtocolGame::sendRequestQuestLog()
{
    send(newMessage(0xF0));
}

void ProtocolGame::sendRequestQuestLine(int questId)
{
    const OutputMessagePtr msg = newMessage(0xF1);
    // Quest ids take 16 bits, so 65535 is the highest that arrives unchanged.
    msg->addU16(static_cast<uint16>(questId));
    send(msg);
}

void ProtocolGame::sendAnswerModalDialog(uint32 dialogId, int button, int choice)
{
    const OutputMessagePtr msg = newMessage(0xF9);
    // The id tells the server which dialog is being answered. Button and choice follow as one byte
    // each, both written even if the dialog offered no choices.
    msg->addU32(dialogId);
    msg->addU8(static_cast<uint8>(button));
    msg->addU8(static_cast<uint8>(choice));
    send(msg);
}
