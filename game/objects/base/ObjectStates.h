// The named states and kinds of the mission world's objects. Each value
// keeps the number the mission files, the formulas, the scores and the
// traces use; numberOf and the ...From functions are the only places where
// a number becomes a state or a state a number again.
#pragma once

#include <cstdint>
#include <type_traits>

// Where an object stands in its life. Disabled and Wreck are final: such an
// object takes no listeners and is no valid target.
enum class LifeState : std::int32_t {
    NotBorn = 0,
    Active = 1,
    Finished = 2,
    Disabled = 3,
    Destroyed = 4,
    // Disabled after being destroyed: the wreck stays visible.
    Wreck = 5,
};

// What an object is. Base is the secret base the game instance sets up.
enum class ObjectKind : std::int32_t {
    None = 0,
    Aircraft = 1,
    Ship = 2,
    Building = 3,
    Vehicle = 4,
    Base = 5,
    Ordnance = 6,
    Bonus = 7,
};

// The side an object fights on ("germany", "britain", anything else none).
enum class Country : std::int32_t {
    None = 0,
    Germany = 1,
    Britain = 2,
};

// The kinds of ordnance an aircraft releases.
enum class OrdnanceKind : std::int32_t {
    None = 0,
    Bomb = 1,
    Rocket = 2,
    Torpedo = 3,
};

// Whether kind is one an aircraft carries a stock of (bomb, rocket or
// torpedo).
constexpr bool isStockedOrdnance(OrdnanceKind kind)
{
    return kind == OrdnanceKind::Bomb || kind == OrdnanceKind::Rocket || kind == OrdnanceKind::Torpedo;
}

// The kinds of the mission's bonus stock ("maneuver", "sgmissile", ...).
// None is no kind and is never stored.
enum class BonusKind : std::int32_t {
    Maneuver = 0,
    SgMissile = 1,
    PowerWeapon = 2,
    PowerGun = 3,
    Life = 4,
    Skull = 5,
    None = 6,
};

// Whether kind is one of the six stocked kinds.
constexpr bool isStockedBonus(BonusKind kind)
{
    return kind >= BonusKind::Maneuver && kind <= BonusKind::Skull;
}

// The bonus stock that adds rounds to an ordnance kind: power weapons for
// bombs, self-guided missiles for the others.
constexpr BonusKind bonusKindServing(OrdnanceKind kind)
{
    return kind == OrdnanceKind::Bomb ? BonusKind::PowerWeapon : BonusKind::SgMissile;
}

// The number of an enum value, for a file, a formula or a trace.
template <class E>
    requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> numberOf(E value)
{
    return static_cast<std::underlying_type_t<E>>(value);
}

// The states and kinds a number stands for. A number outside the named
// values is kept as it is.
constexpr LifeState lifeStateFrom(int number) { return static_cast<LifeState>(number); }
constexpr ObjectKind objectKindFrom(int number) { return static_cast<ObjectKind>(number); }
constexpr Country countryFrom(int number) { return static_cast<Country>(number); }
constexpr OrdnanceKind ordnanceKindFrom(int number) { return static_cast<OrdnanceKind>(number); }
constexpr BonusKind bonusKindFrom(int number) { return static_cast<BonusKind>(number); }
