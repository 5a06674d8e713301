// All that the stand-in core offers to modules.

#include "base/c_library.h"
#include "nevra/ethernet.h"
#include "nevra/interrupts.h"
#include "nevra/library.h"
#include "nevra/link_kinds.h"
#include "nevra/log.h"
#include "nevra/module.h"
#include "nevra/regions.h"

// Lists the functions and data that modules may link against. Each line makes one export under the
// symbol's own name, and the loader turns to these after the exports of loaded modules. An import
// found in neither place makes the load fail.
EXPORT_SYMBOL(param_ops_int);
EXPORT_SYMBOL(this_cpu_off);
EXPORT_SYMBOL(kzalloc);
EXPORT_SYMBOL(kfree);
// Compilers may emit calls to memcpy, memset and memcmp by themselves, so a module can need them
// without naming them in its source.
EXPORT_SYMBOL(memcpy);
EXPORT_SYMBOL(memset);
EXPORT_SYMBOL(memcmp);
EXPORT_SYMBOL(strlen);
EXPORT_SYMBOL(crc32_le);
EXPORT_SYMBOL(byte_rev_table);
EXPORT_SYMBOL(get_random_bytes);

EXPORT_SYMBOL(_printk);
EXPORT_SYMBOL(_dev_warn);
EXPORT_SYMBOL(netdev_err);
EXPORT_SYMBOL(netdev_warn);
EXPORT_SYMBOL(netdev_notice);
EXPORT_SYMBOL(__dynamic_netdev_dbg);

EXPORT_SYMBOL(jiffies);
EXPORT_SYMBOL(__const_udelay);
EXPORT_SYMBOL(__SCT__cond_resched);

// Linux's spin_lock() and its relatives are inline wrappers, so modules import these underlying
// names.
EXPORT_SYMBOL(_raw_spin_lock);
EXPORT_SYMBOL(_raw_spin_unlock);
EXPORT_SYMBOL(_raw_spin_lock_irqsave);
EXPORT_SYMBOL(_raw_spin_unlock_irqrestore);

EXPORT_SYMBOL(request_irq);
EXPORT_SYMBOL(free_irq);
EXPORT_SYMBOL(disable_irq);
EXPORT_SYMBOL(disable_irq_nosync);
EXPORT_SYMBOL(enable_irq);

EXPORT_SYMBOL(ioport_resource);
// Linux's request_region() and release_region() are macros over these two and ioport_resource, so
// a driver using them needs all three.
EXPORT_SYMBOL(__request_region);
EXPORT_SYMBOL(__release_region);

EXPORT_SYMBOL(__netdev_alloc_skb);
EXPORT_SYMBOL(skb_put);
EXPORT_SYMBOL(consume_skb);
EXPORT_SYMBOL(dev_kfree_skb_any_reason);
EXPORT_SYMBOL(skb_clone_tx_timestamp);
EXPORT_SYMBOL(skb_tstamp_tx);
EXPORT_SYMBOL(skb_defer_rx_timestamp);

EXPORT_SYMBOL(alloc_netdev_mqs);
EXPORT_SYMBOL(free_netdev);
EXPORT_SYMBOL(register_netdevice);
EXPORT_SYMBOL(unregister_netdevice);
EXPORT_SYMBOL(netif_rx);
EXPORT_SYMBOL(netif_tx_wake_queue);
EXPORT_SYMBOL(netif_carrier_on);
EXPORT_SYMBOL(netif_carrier_off);
EXPORT_SYMBOL(dev_trans_start);
EXPORT_SYMBOL(dev_addr_mod);
EXPORT_SYMBOL(dev_lstats_read);
EXPORT_SYMBOL(ethtool_op_get_ts_info);

EXPORT_SYMBOL(ether_setup);
EXPORT_SYMBOL(eth_mac_addr);
EXPORT_SYMBOL(eth_validate_addr);
EXPORT_SYMBOL(eth_type_trans);

EXPORT_SYMBOL(rtnl_lock);
EXPORT_SYMBOL(rtnl_unlock);
EXPORT_SYMBOL(rtnl_link_register);
EXPORT_SYMBOL(rtnl_link_unregister);
