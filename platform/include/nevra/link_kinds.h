// Kinds of virtual device that the routing-netlink interface creates and deletes on request.
#pragma once

#include "nevra/netdevice.h"

struct netlink_ext_ack;

enum link_attribute : u16 { IFLA_ADDRESS = 1, link_attribute_count };

// The payload follows.
struct nlattr {
    u16 nla_len;  // With this header.
    u16 nla_type;

    const void* payload() const { return this + 1; }
};
static_assert(sizeof(nlattr) == 4);

struct rtnl_link_ops {
    rtnl_link_ops* list;  // The core's own.
    const char* kind;
    int priv_size;
    void (*setup)(net_device* dev);
    int (*validate)(nlattr* tb[], nlattr* data[], netlink_ext_ack* extack);
};

extern "C" {
void rtnl_lock();
void rtnl_unlock();

// Both take the lock themselves. Unregistering a kind removes all its devices.
int rtnl_link_register(rtnl_link_ops* ops);
void rtnl_link_unregister(rtnl_link_ops* ops);
}

class rtnl_guard {
public:
    rtnl_guard() { rtnl_lock(); }
    rtnl_guard(const rtnl_guard&) = delete;
    ~rtnl_guard() { rtnl_unlock(); }
};
