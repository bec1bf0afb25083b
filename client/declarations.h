/*
 * Lets headers hold and pass pointers to game objects without pulling in the headers that define
 * them, which keeps include cycles between the game folders from forming. The first half names the
 * classes as incomplete types, and the second half gives them a shared pointer alias of the form
 * ClassPtr. Code that only names a pointer type needs nothing more. Code that creates an object or
 * calls one of its methods must include that class's own header as well.
 */
#pragma once

// Forward declarations of the game's shared classes and their pointer aliases, so that headers of one
// game folder can name another's classes without including them.
#include <framework/stdext/shared_object.h>

// Game data and assets
class ThingType;
class ItemType;
class Animator;
class House;
class Town;
class CreatureType;
class Spawn;

// Game world
class Thing;
// Nothing here tells the compiler that an Item is a Thing. Converting an ItemPtr to a ThingPtr
// therefore needs the header that defines Item, not just this one.
class Item;
class Container;
class Creature;
class Player;
class Npc;
class Monster;
class LocalPlayer;
class Effect;
class Missile;
class StaticText;
class AnimatedText;
class Tile;

// Game session
class ProtocolGame;

// World view and game widgets
class MapView;
// The one class here without a pointer alias below; a new shared class needs both its declaration
// and its alias.
class LightView;
class UIItem;
class UISprite;
class UICreature;
class UIMap;
class UIMinimap;
class UIProgressRect;
class UIGraph;
class UIMapAnchorLayout;
class UIPositionAnchor;

using ThingTypePtr = stdext::shared_object_ptr<ThingType>;
using ItemTypePtr = stdext::shared_object_ptr<ItemType>;
using AnimatorPtr = stdext::shared_object_ptr<Animator>;
using HousePtr = stdext::shared_object_ptr<House>;
using TownPtr = stdext::shared_object_ptr<Town>;
using CreatureTypePtr = stdext::shared_object_ptr<CreatureType>;
using SpawnPtr = stdext::shared_object_ptr<Spawn>;

using ThingPtr = stdext::shared_object_ptr<Thing>;
using ItemPtr = stdext::shared_object_ptr<Item>;
using ContainerPtr = stdext::shared_object_ptr<Container>;
using CreaturePtr = stdext::shared_object_ptr<Creature>;
using PlayerPtr = stdext::shared_object_ptr<Player>;
using NpcPtr = stdext::shared_object_ptr<Npc>;
using MonsterPtr = stdext::shared_object_ptr<Monster>;
using LocalPlayerPtr = stdext::shared_object_ptr<LocalPlayer>;
using EffectPtr = stdext::shared_object_ptr<Effect>;
using MissilePtr = stdext::shared_object_ptr<Missile>;
using StaticTextPtr = stdext::shared_object_ptr<StaticText>;
using AnimatedTextPtr = stdext::shared_object_ptr<AnimatedText>;
using TilePtr = stdext::shared_object_ptr<Tile>;

using ProtocolGamePtr = stdext::shared_object_ptr<ProtocolGame>;

using MapViewPtr = stdext::shared_object_ptr<MapView>;
using UIItemPtr = stdext::shared_object_ptr<UIItem>;
using UISpritePtr = stdext::shared_object_ptr<UISprite>;
using UICreaturePtr = stdext::shared_object_ptr<UICreature>;
using UIMapPtr = stdext::shared_object_ptr<UIMap>;
using UIMinimapPtr = stdext::shared_object_ptr<UIMinimap>;
using UIProgressRectPtr = stdext::shared_object_ptr<UIProgressRect>;
using UIGraphPtr = stdext::shared_object_ptr<UIGraph>;
using UIMapAnchorLayoutPtr = stdext::shared_object_ptr<UIMapAnchorLayout>;
using UIPositionAnchorPtr = stdext::shared_object_ptr<UIPositionAnchor>;
