#include <algorithm>

#include "core/panic.h"
#include "core/services/chain.h"
#include "core/services/network.h"

namespace {

rtnl_link_ops* kinds;
bool rtnl_is_held;

struct address_attribute : nlattr {
    std::array<u8, 32> bytes;
};

rtnl_link_ops* kind_named(std::string_view name) {
    return chain_find<&rtnl_link_ops::list>(
        kinds, [&](const rtnl_link_ops& ops) { return ops.kind == name; });
}

int validate_request(const rtnl_link_ops& ops, std::optional<std::span<const u8>> address) {
    nlattr* attributes[link_attribute_count]{};
    address_attribute attribute{};
    if (address) {
        if (address->size() > attribute.bytes.size())
            return errors::invalid;
        attribute.nla_type = IFLA_ADDRESS;
        attribute.nla_len = sizeof(nlattr) + address->size();
        std::ranges::copy(*address, attribute.bytes.begin());
        attributes[IFLA_ADDRESS] = &attribute;
    }
    return ops.validate(attributes, nullptr, nullptr);
}

}  // namespace

// There is one thread, so nobody could ever release a lock that it waits for.
void rtnl_lock() {
    if (rtnl_is_held)
        panic("the routing-netlink lock is taken twice");
    rtnl_is_held = true;
}

void rtnl_unlock() {
    assert_rtnl_is_held();
    rtnl_is_held = false;
}

void assert_rtnl_is_held() {
    if (!rtnl_is_held)
        panic("the routing-netlink lock is not held");
}

int rtnl_link_register(rtnl_link_ops* ops) {
    const rtnl_guard lock;
    if (kind_named(ops->kind))
        return errors::exists;
    chain_append<&rtnl_link_ops::list>(kinds, ops);
    return 0;
}

void rtnl_link_unregister(rtnl_link_ops* ops) {
    const rtnl_guard lock;
    const auto is_of_kind = [&](const net_device& dev) { return dev.rtnl_link_ops == ops; };
    while (net_device* dev = chain_find<&net_device::next>(first_device(), is_of_kind))
        unregister_netdevice(dev);
    chain_remove<&rtnl_link_ops::list>(kinds, ops);
}

int create_link(std::string_view kind, const char* name,
                std::optional<std::span<const u8>> address) {
    const rtnl_guard lock;
    const rtnl_link_ops* ops = kind_named(kind);
    if (!ops)
        return errors::not_supported;
    if (const int error = validate_request(*ops, address))
        return error;

    net_device* dev =
        alloc_netdev_mqs(ops->priv_size, name, name_origin::unknown, ops->setup, 1, 1);
    if (!dev)
        return errors::no_memory;
    dev->rtnl_link_ops = ops;
    if (address)
        dev_addr_mod(dev, 0, address->data(), address->size());

    const int error = register_netdevice(dev);
    if (error)
        free_netdev(dev);
    return error;
}
