// The opcode maps of Intel 64 and IA-32, and AMD's XOP maps, as far as they decide an instruction's
// length. Opcodes that take no operand bytes and no vector prefix need no row.
#pragma once

#include "cc_guest/decoder/map_notation.h"

namespace opcode_maps {

using namespace attr;

// Immediates, by the letters of the processor manuals.
inline constexpr insn_attr_t ib = immediate(immediate_class::byte);
inline constexpr insn_attr_t iw = immediate(immediate_class::word);
inline constexpr insn_attr_t id = immediate(immediate_class::dword);
inline constexpr insn_attr_t iz = immediate(immediate_class::vword32);
inline constexpr insn_attr_t iv = immediate(immediate_class::vword);
inline constexpr insn_attr_t ap = immediate(immediate_class::far_pointer);

// Opcodes with a ModRM byte, by the oldest encoding that they have; the later ones are allowed too.
inline constexpr insn_attr_t sse = modrm | vex_valid;
inline constexpr insn_attr_t vex = sse | vex_only;
inline constexpr insn_attr_t evex = sse | evex_only;
inline constexpr insn_attr_t scaled = evex | evex_scalable;
inline constexpr insn_attr_t xop = modrm | vex_valid;

// Our group ids run in the order of the maps, unlike the numbers in the manuals.
consteval insn_attr_t grp(int number) {
    return group(number) | modrm;
}

// clang-format off
inline constexpr row one_byte[] = {
    {{0x00, 0x03}, np, modrm},                                 // ADD
    {0x04,         np, ib},
    {0x05,         np, iz},
    {{0x06, 0x07}, np, invalid_in_64},                         // PUSH ES, POP ES
    {{0x08, 0x0b}, np, modrm},                                 // OR
    {0x0c,         np, ib},
    {0x0d,         np, iz},
    {0x0e,         np, invalid_in_64},                         // PUSH CS
    {0x0f,         np, escape(map_number::two_byte)},
    {{0x10, 0x13}, np, modrm},                                 // ADC
    {0x14,         np, ib},
    {0x15,         np, iz},
    {{0x16, 0x17}, np, invalid_in_64},                         // PUSH SS, POP SS
    {{0x18, 0x1b}, np, modrm},                                 // SBB
    {0x1c,         np, ib},
    {0x1d,         np, iz},
    {{0x1e, 0x1f}, np, invalid_in_64},                         // PUSH DS, POP DS
    {{0x20, 0x23}, np, modrm},                                 // AND
    {0x24,         np, ib},
    {0x25,         np, iz},
    {0x26,         np, prefix(prefix_class::es)},
    {0x27,         np, invalid_in_64},                         // DAA
    {{0x28, 0x2b}, np, modrm},                                 // SUB
    {0x2c,         np, ib},
    {0x2d,         np, iz},
    {0x2e,         np, prefix(prefix_class::cs)},
    {0x2f,         np, invalid_in_64},                         // DAS
    {{0x30, 0x33}, np, modrm},                                 // XOR
    {0x34,         np, ib},
    {0x35,         np, iz},
    {0x36,         np, prefix(prefix_class::ss)},
    {0x37,         np, invalid_in_64},                         // AAA
    {{0x38, 0x3b}, np, modrm},                                 // CMP
    {0x3c,         np, ib},
    {0x3d,         np, iz},
    {0x3e,         np, prefix(prefix_class::ds)},
    {0x3f,         np, invalid_in_64},                         // AAS
    {{0x40, 0x4f}, np, prefix(prefix_class::rex)},             // INC, DEC
    {{0x50, 0x5f}, np, forced_64},                             // PUSH, POP
    {{0x60, 0x61}, np, invalid_in_64},                         // PUSHA, POPA
    {0x62,         np, prefix(prefix_class::evex) | modrm},    // BOUND
    {0x63,         np, modrm},                                 // ARPL, MOVSXD
    {0x64,         np, prefix(prefix_class::fs)},
    {0x65,         np, prefix(prefix_class::gs)},
    {0x66,         np, prefix(prefix_class::operand_size)},
    {0x67,         np, prefix(prefix_class::address_size)},
    {0x68,         np, iz},                                    // PUSH
    {0x69,         np, modrm | iz},                            // IMUL
    {0x6a,         np, ib | forced_64},                        // PUSH
    {0x6b,         np, modrm | ib},                            // IMUL
    {{0x70, 0x7f}, np, ib | no_rex2},                          // Jcc
    {0x80,         np, grp(1) | ib},                           // ADD .. CMP
    {0x81,         np, grp(1) | iz},
    {0x82,         np, grp(1) | ib | invalid_in_64},
    {0x83,         np, grp(1) | ib},
    {{0x84, 0x8e}, np, modrm},                                 // TEST, XCHG, MOV, LEA
    {0x8f,         np, prefix(prefix_class::xop) | grp(2) | forced_64},  // POP
    {0x9a,         np, ap | invalid_in_64},                    // CALL far
    {{0x9c, 0x9d}, np, forced_64},                             // PUSHF, POPF
    {{0xa0, 0xa3}, np, memory_offset | no_rex2},               // MOV
    {{0xa4, 0xa7}, np, no_rex2},                               // MOVS, CMPS
    {0xa8,         np, ib | no_rex2},                          // TEST
    {0xa9,         np, iz | no_rex2},
    {{0xaa, 0xaf}, np, no_rex2},                               // STOS, LODS, SCAS
    {{0xb0, 0xb7}, np, ib},                                    // MOV
    {{0xb8, 0xbf}, np, iv},
    {{0xc0, 0xc1}, np, grp(3) | ib},                           // ROL .. SAR
    {0xc2,         np, iw | forced_64},                        // RET
    {0xc4,         np, prefix(prefix_class::vex3) | modrm},    // LES
    {0xc5,         np, prefix(prefix_class::vex2) | modrm},    // LDS
    {0xc6,         np, grp(4) | ib},
    {0xc7,         np, grp(5) | iz},
    {0xc8,         np, iw | second_immediate},                 // ENTER
    {0xc9,         np, forced_64},                             // LEAVE
    {0xca,         np, iw},                                    // RET far
    {0xcd,         np, ib},                                    // INT
    {0xce,         np, invalid_in_64},                         // INTO
    {{0xd0, 0xd3}, np, grp(3)},                                // ROL .. SAR
    {0xd4,         np, ib | invalid_in_64},                    // AAM
    {0xd5,         np, prefix(prefix_class::rex2) | ib},       // AAD
    {{0xd8, 0xdf}, np, modrm},                                 // x87
    {{0xe0, 0xe3}, np, ib | forced_64 | no_rex2},              // LOOP, JCXZ
    {{0xe4, 0xe7}, np, ib | no_rex2},                          // IN, OUT
    {{0xe8, 0xe9}, np, iz | forced_64 | no_rex2},              // CALL, JMP
    {0xea,         np, ap | invalid_in_64 | no_rex2},          // JMP far
    {0xeb,         np, ib | forced_64 | no_rex2},              // JMP
    {{0xec, 0xef}, np, no_rex2},                               // IN, OUT
    {0xf0,         np, prefix(prefix_class::lock)},
    {0xf2,         np, prefix(prefix_class::repne)},
    {0xf3,         np, prefix(prefix_class::repe)},
    {0xf6,         np, grp(6)},
    {0xf7,         np, grp(7)},
    {0xfe,         np, grp(8)},
    {0xff,         np, grp(9)},
};

inline constexpr row map_0f[] = {
    {0x00,         np,              grp(10)},
    {0x01,         np,              grp(11)},
    {{0x02, 0x03}, np,              modrm},                              // LAR, LSL
    {0x0d,         np,              grp(12)},                            // PREFETCHW
    {0x0f,         np,              modrm | ib},                         // 3DNow!
    {{0x10, 0x12}, any,             sse},                                // MOVUPS, MOVLPS
    {{0x13, 0x15}, np | p66,        sse},                                // MOVLPS, UNPCKLPS
    {0x16,         np | p66 | pf3,  sse},                                // MOVHPS, MOVSHDUP
    {0x17,         np | p66,        sse},                                // MOVHPS
    {0x18,         np,              grp(13)},
    {{0x19, 0x1b}, np,              modrm},                              // NOP, BND
    {0x1c,         np,              grp(14)},
    {0x1d,         np,              modrm},                              // NOP
    {0x1e,         np,              grp(15)},
    {0x1f,         np,              modrm},                              // NOP
    {{0x20, 0x23}, np,              modrm},                              // MOV with CRn, DRn
    {{0x28, 0x29}, np | p66,        sse},                                // MOVAPS
    {0x2a,         np | p66,        modrm},                              // CVTPI2PS
    {0x2a,         pf3 | pf2,       sse},                                // CVTSI2SS
    {0x2b,         np | p66,        sse},                                // MOVNTPS
    {0x2b,         pf3 | pf2,       modrm},                              // MOVNTSS
    {{0x2c, 0x2d}, np | p66,        modrm},                              // CVTPS2PI
    {{0x2c, 0x2d}, pf3 | pf2,       sse},                                // CVTSS2SI
    {{0x2e, 0x2f}, np | p66,        sse},                                // UCOMISS, COMISS
    {{0x30, 0x35}, np,              no_rex2},                            // WRMSR, RDTSC .. SYSEXIT
    {0x37,         np,              no_rex2},                            // GETSEC
    {0x38,         np,              escape(map_number::three_byte_38)},
    {0x3a,         np,              escape(map_number::three_byte_3a)},
    {{0x40, 0x4f}, any,             modrm},                              // CMOVcc
    {{0x41, 0x42}, np | p66,        vex_valid},                          // KAND, KANDN
    {{0x44, 0x47}, np | p66,        vex_valid},                          // KNOT .. KXOR
    {{0x4a, 0x4b}, np | p66,        vex_valid},                          // KADD, KUNPCK
    {0x50,         np | p66,        sse},                                // MOVMSKPS
    {0x51,         any,             sse},                                // SQRTPS
    {{0x52, 0x53}, np | pf3,        sse},                                // RSQRTPS, RCPPS
    {{0x54, 0x57}, np | p66,        sse},                                // ANDPS .. XORPS
    {{0x58, 0x5a}, any,             sse},                                // ADDPS, MULPS, CVTPS2PD
    {0x5b,         np | p66 | pf3,  sse},                                // CVTDQ2PS
    {{0x5c, 0x5f}, any,             sse},                                // SUBPS .. MAXPS
    {{0x60, 0x6b}, np,              modrm},                              // MMX
    {{0x60, 0x6e}, p66,             sse},                                // PUNPCKLBW .. MOVD
    {{0x6e, 0x6f}, np,              modrm},                              // MMX
    {0x6f,         p66 | pf3,       sse},                                // MOVDQA, MOVDQU
    {0x6f,         pf2,             evex},                               // VMOVDQU8
    {0x70,         np,              modrm | ib},                         // PSHUFW
    {0x70,         p66 | pf3 | pf2, sse | ib},                           // PSHUFD
    {0x71,         np,              grp(16) | ib},
    {0x72,         np,              grp(17) | ib},
    {0x73,         np,              grp(18) | ib},
    {{0x74, 0x76}, np,              modrm},                              // MMX
    {{0x74, 0x76}, p66,             sse},                                // PCMPEQ
    {0x77,         np,              vex_valid},                          // EMMS, VZEROUPPER
    {{0x78, 0x79}, np,              sse},                                // VMREAD, VMWRITE
    {0x78,         p66 | pf3 | pf2, evex},                               // VCVTTPS2UQQ
    {0x79,         p66 | pf2,       sse},                                // EXTRQ, INSERTQ
    {0x79,         pf3,             evex},                               // VCVTSS2USI
    {{0x7a, 0x7b}, p66 | pf3 | pf2, evex},                               // VCVTTPS2QQ, VCVTPS2QQ
    {{0x7c, 0x7d}, p66 | pf2,       sse},                                // HADDPD, HSUBPD
    {{0x7e, 0x7f}, np,              modrm},                              // MMX
    {{0x7e, 0x7f}, p66 | pf3,       sse},                                // MOVD, MOVDQA
    {0x7f,         pf2,             evex},                               // VMOVDQU8
    {{0x80, 0x8f}, np,              iz | forced_64 | no_rex2},           // Jcc
    {{0x90, 0x9f}, any,             modrm},                              // SETcc
    {{0x90, 0x91}, np | p66,        vex_valid},                          // KMOV
    {{0x92, 0x93}, np | p66 | pf2,  vex_valid},                          // KMOV
    {{0x98, 0x99}, np | p66,        vex_valid},                          // KORTEST, KTEST
    {{0xa0, 0xa1}, np,              forced_64},                          // PUSH FS, POP FS
    {0xa3,         np,              modrm},                              // BT
    {0xa4,         np,              modrm | ib},                         // SHLD
    {0xa5,         np,              modrm},
    {0xa6,         np,              grp(19)},                            // PadLock
    {0xa7,         np,              grp(20)},
    {{0xa8, 0xa9}, np,              forced_64},                          // PUSH GS, POP GS
    {0xab,         np,              modrm},                              // BTS
    {0xac,         np,              modrm | ib},                         // SHRD
    {0xad,         np,              modrm},
    {0xae,         np,              grp(21)},
    {{0xaf, 0xb7}, np,              modrm},                              // IMUL, CMPXCHG .. MOVZX
    {0xb8,         pf3,             modrm},                              // POPCNT
    {0xb9,         np,              grp(22)},                            // UD1
    {0xba,         np,              grp(23) | ib},                       // BT .. BTC
    {{0xbb, 0xc1}, np,              modrm},                              // BTC, BSF .. XADD
    {0xc2,         any,             sse | ib},                           // CMPPS
    {0xc3,         np,              modrm},                              // MOVNTI
    {{0xc4, 0xc5}, np,              modrm | ib},                         // MMX
    {{0xc4, 0xc5}, p66,             sse | ib},                           // PINSRW, PEXTRW
    {0xc6,         np | p66,        sse | ib},                           // SHUFPS
    {0xc7,         np,              grp(24)},
    {0xd0,         p66 | pf2,       sse},                                // ADDSUBPD
    {{0xd1, 0xd5}, np,              modrm},                              // MMX
    {{0xd1, 0xef}, p66,             sse},                                // PSRLW .. PXOR
    {0xd6,         pf3 | pf2,       modrm},                              // MOVQ2DQ, MOVDQ2Q
    {{0xd7, 0xe5}, np,              modrm},                              // MMX
    {0xe6,         pf3 | pf2,       sse},                                // CVTDQ2PD, CVTPD2DQ
    {{0xe7, 0xef}, np,              modrm},                              // MMX
    {0xf0,         pf2,             sse},                                // LDDQU
    {{0xf1, 0xfe}, np,              modrm},                              // MMX
    {{0xf1, 0xfe}, p66,             sse},                                // PSLLW .. PADDD
    {0xff,         np,              modrm},                              // UD0
};

inline constexpr row map_0f38[] = {
    {{0x00, 0x0b}, np,              modrm},                // MMX
    {{0x00, 0x0b}, p66,             sse},                  // PSHUFB .. PMULHRSW
    {{0x0c, 0x0f}, p66,             vex},                  // VPERMILPS .. VTESTPD
    {0x10,         p66,             sse},                  // PBLENDVB
    {{0x10, 0x15}, pf3,             evex},                 // VPMOVUS
    {{0x11, 0x12}, p66,             evex},                 // VPSRAVW, VPSLLVW
    {0x13,         p66,             vex},                  // VCVTPH2PS
    {{0x14, 0x15}, p66,             sse},                  // BLENDVPS, BLENDVPD
    {0x16,         p66,             vex},                  // VPERMPS
    {0x17,         p66,             sse},                  // PTEST
    {{0x18, 0x1a}, p66,             vex},                  // VBROADCAST
    {0x1b,         p66,             evex},                 // VBROADCASTF32X8
    {{0x1c, 0x1e}, np,              modrm},                // MMX
    {{0x1c, 0x1e}, p66,             sse},                  // PABS
    {0x1f,         p66,             evex},                 // VPABSQ
    {{0x20, 0x25}, p66,             sse},                  // PMOVSX
    {{0x20, 0x2a}, pf3,             evex},                 // VPMOVS .. VPBROADCASTMB2Q
    {{0x26, 0x27}, p66,             evex},                 // VPTESTM
    {{0x28, 0x2b}, p66,             sse},                  // PMULDQ .. PACKUSDW
    {{0x2c, 0x2f}, p66,             vex},                  // VMASKMOV
    {{0x30, 0x35}, p66,             sse},                  // PMOVZX
    {{0x30, 0x35}, pf3,             evex},                 // VPMOV
    {0x36,         p66,             vex},                  // VPERMD
    {{0x37, 0x41}, p66,             sse},                  // PCMPGTQ .. PHMINPOSUW
    {{0x38, 0x3a}, pf3,             evex},                 // VPMOVM2D .. VPBROADCASTMW2D
    {{0x42, 0x44}, p66,             evex},                 // VGETEXP, VPLZCNT
    {{0x45, 0x47}, p66,             vex},                  // VPSRLV, VPSRAV, VPSLLV
    {0x49,         np | p66 | pf2,  vex},                  // LDTILECFG .. TILEZERO
    {0x4b,         p66 | pf3 | pf2, vex},                  // TILELOADD, TILESTORED
    {{0x4c, 0x4f}, p66,             evex},                 // VRCP14, VRSQRT14
    {{0x50, 0x51}, any,             vex},                  // VPDPB
    {{0x52, 0x53}, p66,             vex},                  // VPDPWSSD
    {0x52,         pf3,             evex},                 // VDPBF16PS
    {{0x52, 0x53}, pf2,             evex},                 // VP4DPWSSD
    {{0x54, 0x55}, p66,             evex},                 // VPOPCNT
    {{0x58, 0x5a}, p66,             vex},                  // VPBROADCAST
    {0x5b,         p66,             evex},                 // VBROADCASTI32X8
    {0x5c,         pf3 | pf2,       vex},                  // TDPBF16PS, TDPFP16PS
    {0x5e,         any,             vex},                  // TDPB
    {{0x62, 0x66}, p66,             evex},                 // VPEXPANDB .. VPBLENDMB
    {0x68,         pf2,             evex},                 // VP2INTERSECT
    {0x6c,         np | p66,        vex},                  // TCMM
    {{0x70, 0x73}, p66,             evex},                 // VPSHLDV, VPSHRDV
    {0x72,         pf3,             vex},                  // VCVTNEPS2BF16
    {0x72,         pf2,             evex},                 // VCVTNE2PS2BF16
    {{0x75, 0x77}, p66,             evex},                 // VPERMI2
    {{0x78, 0x79}, p66,             vex},                  // VPBROADCAST
    {{0x7a, 0x7f}, p66,             evex},                 // VPBROADCAST, VPERMT2
    {{0x80, 0x82}, p66,             modrm},                // INVEPT, INVVPID, INVPCID
    {0x83,         p66,             evex},                 // VPMULTISHIFTQB
    {{0x88, 0x8b}, p66,             evex},                 // VEXPAND, VCOMPRESS
    {0x8c,         p66,             vex},                  // VPMASKMOV
    {0x8d,         p66,             evex},                 // VPERMB
    {0x8e,         p66,             vex},                  // VPMASKMOV
    {0x8f,         p66,             evex},                 // VPSHUFBITQMB
    {{0x90, 0x93}, p66,             vex},                  // VGATHER
    {{0x96, 0x9f}, p66,             vex},                  // FMA, order 132
    {{0x9a, 0x9b}, pf2,             evex},                 // V4FMADD
    {{0xa0, 0xa3}, p66,             evex},                 // VSCATTER
    {{0xa6, 0xaf}, p66,             vex},                  // FMA, order 213
    {{0xaa, 0xab}, pf2,             evex},                 // V4FNMADD
    {0xb0,         any,             vex},                  // VCVTNE
    {0xb1,         p66 | pf3,       vex},                  // VBCSTNE
    {{0xb4, 0xb5}, p66,             vex},                  // VPMADD52
    {{0xb6, 0xbf}, p66,             vex},                  // FMA, order 231
    {0xc4,         p66,             evex},                 // VPCONFLICT
    {0xc6,         np,              grp(25) | evex_only},
    {0xc7,         np,              grp(26) | evex_only},
    {{0xc8, 0xcd}, np,              modrm},                // SHA1, SHA256
    {0xc8,         p66,             evex},                 // VEXP2
    {{0xca, 0xcd}, p66,             evex},                 // VRCP28, VRSQRT28
    {{0xcb, 0xcd}, pf2,             vex},                  // VSHA512
    {0xcf,         p66,             sse},                  // GF2P8MULB
    {{0xd2, 0xd3}, np | p66 | pf3,  vex},                  // VPDPW
    {0xd8,         pf3,             modrm},                // AESENCWIDE128KL
    {0xda,         any,             vex},                  // VSM3MSG, VSM4
    {{0xdb, 0xdf}, p66,             sse},                  // AES
    {{0xdc, 0xdf}, pf3,             modrm},                // AESENC128KL
    {{0xe0, 0xef}, p66,             vex},                  // CMPccXADD
    {{0xf0, 0xf1}, np | p66 | pf2,  modrm},                // MOVBE, CRC32
    {0xf2,         np,              vex},                  // ANDN
    {0xf3,         np,              grp(27) | vex_only},
    {0xf5,         np | pf3 | pf2,  vex},                  // BZHI, PEXT, PDEP
    {0xf5,         p66,             modrm},                // WRUSS
    {0xf6,         np | p66 | pf3,  modrm},                // WRSS, ADCX, ADOX
    {0xf6,         pf2,             vex},                  // MULX
    {0xf7,         any,             vex},                  // BEXTR, SHLX, SARX, SHRX
    {0xf8,         p66 | pf3 | pf2, modrm},                // MOVDIR64B, ENQCMD
    {0xf9,         np,              modrm},                // MOVDIRI
    {{0xfa, 0xfb}, pf3,             modrm},                // ENCODEKEY
    {0xfc,         any,             modrm},                // AADD, AAND, AXOR, AOR
};

inline constexpr row map_0f3a[] = {
    {{0x00, 0x02}, p66,      vex | ib},    // VPERMQ, VPERMPD, VPBLENDD
    {0x03,         p66,      evex | ib},   // VALIGN
    {{0x04, 0x06}, p66,      vex | ib},    // VPERMIL, VPERM2F128
    {{0x08, 0x0f}, p66,      sse | ib},    // ROUNDPS .. PALIGNR
    {0x08,         np,       evex | ib},   // VRNDSCALEPH
    {0x0a,         np,       evex | ib},   // VRNDSCALESH
    {0x0f,         np,       modrm | ib},  // MMX
    {{0x14, 0x17}, p66,      sse | ib},    // PEXTR, EXTRACTPS
    {{0x18, 0x19}, p66,      vex | ib},    // VINSERTF128, VEXTRACTF128
    {{0x1a, 0x1b}, p66,      evex | ib},   // VINSERTF32X8, VEXTRACTF32X8
    {0x1d,         p66,      vex | ib},    // VCVTPS2PH
    {{0x1e, 0x1f}, p66,      evex | ib},   // VPCMPD
    {{0x20, 0x22}, p66,      sse | ib},    // PINSR, INSERTPS
    {0x23,         p66,      evex | ib},   // VSHUFF32X4
    {0x25,         p66,      evex | ib},   // VPTERNLOG
    {{0x26, 0x27}, np | p66, evex | ib},   // VGETMANT
    {{0x30, 0x33}, p66,      vex | ib},    // KSHIFT
    {{0x38, 0x39}, p66,      vex | ib},    // VINSERTI128, VEXTRACTI128
    {{0x3a, 0x3b}, p66,      evex | ib},   // VINSERTI32X8, VEXTRACTI32X8
    {{0x3e, 0x3f}, p66,      evex | ib},   // VPCMPB
    {{0x40, 0x42}, p66,      sse | ib},    // DPPS, DPPD, MPSADBW
    {0x43,         p66,      evex | ib},   // VSHUFI32X4
    {0x44,         p66,      sse | ib},    // PCLMULQDQ
    {0x46,         p66,      vex | ib},    // VPERM2I128
    {{0x48, 0x4c}, p66,      vex | ib},    // VPERMIL2, VBLENDV
    {{0x50, 0x51}, p66,      evex | ib},   // VRANGE
    {{0x54, 0x55}, p66,      evex | ib},   // VFIXUPIMM
    {{0x56, 0x57}, np | p66, evex | ib},   // VREDUCE
    {{0x5c, 0x5f}, p66,      vex | ib},    // FMA4
    {{0x60, 0x63}, p66,      sse | ib},    // PCMPESTR, PCMPISTR
    {{0x66, 0x67}, np | p66, evex | ib},   // VFPCLASS
    {{0x68, 0x6f}, p66,      vex | ib},    // FMA4
    {{0x70, 0x73}, p66,      evex | ib},   // VPSHLD, VPSHRD
    {{0x78, 0x7f}, p66,      vex | ib},    // FMA4
    {0xc2,         np | pf3, evex | ib},   // VCMPPH
    {0xcc,         np,       modrm | ib},  // SHA1RNDS4
    {{0xce, 0xcf}, p66,      sse | ib},    // GF2P8AFFINE
    {0xde,         p66,      vex | ib},    // VSM3RNDS2
    {0xdf,         p66,      sse | ib},    // AESKEYGENASSIST
    {0xf0,         pf3,      modrm | ib},  // HRESET
    {0xf0,         pf2,      vex | ib},    // RORX
};

// The general-purpose instructions in their EVEX form.
inline constexpr row map_4[] = {
    {{0x00, 0x03}, np,              evex},                  // ADD
    {0x01,         np | p66,        scaled},
    {0x03,         np | p66,        scaled},
    {{0x08, 0x0b}, np,              evex},                  // OR
    {0x09,         np | p66,        scaled},
    {0x0b,         np | p66,        scaled},
    {{0x10, 0x13}, np,              evex},                  // ADC
    {0x11,         np | p66,        scaled},
    {0x13,         np | p66,        scaled},
    {{0x18, 0x1b}, np,              evex},                  // SBB
    {0x19,         np | p66,        scaled},
    {0x1b,         np | p66,        scaled},
    {{0x20, 0x23}, np,              evex},                  // AND
    {0x21,         np | p66,        scaled},
    {0x23,         np | p66,        scaled},
    {0x24,         np | p66,        scaled | ib},           // SHLD
    {{0x28, 0x2b}, np,              evex},                  // SUB
    {0x29,         np | p66,        scaled},
    {0x2b,         np | p66,        scaled},
    {0x2c,         np | p66,        scaled | ib},           // SHRD
    {{0x30, 0x33}, np,              evex},                  // XOR
    {0x31,         np | p66,        scaled},
    {0x33,         np | p66,        scaled},
    {{0x38, 0x3b}, np,              evex},                  // CCMP
    {0x39,         np | p66,        scaled},
    {0x3b,         np | p66,        scaled},
    {{0x40, 0x4f}, np | p66,        scaled},                // CMOVcc, CFCMOVcc
    {{0x40, 0x4f}, pf2,             evex},                  // SETcc
    {{0x60, 0x61}, np | p66,        scaled},                // MOVBE
    {0x65,         p66,             evex},                  // WRUSS
    {0x66,         np | p66 | pf3,  evex},                  // WRSS, ADCX, ADOX
    {0x69,         np | p66,        scaled | iz},           // IMUL
    {0x6b,         np | p66,        scaled | ib},
    {0x80,         np,              grp(1) | evex | ib},    // ADD .. CCMP
    {0x81,         np,              grp(1) | scaled | iz},
    {0x83,         np,              grp(1) | scaled | ib},
    {0x84,         np,              evex},                  // CTEST
    {0x85,         np | p66,        scaled},
    {0x88,         np | p66,        scaled},                // POPCNT
    {0x8f,         np,              evex},                  // POP2
    {0xa5,         np | p66,        scaled},                // SHLD
    {0xad,         np | p66,        scaled},                // SHRD
    {0xaf,         np | p66,        scaled},                // IMUL
    {0xc0,         np,              grp(3) | evex | ib},    // ROL .. SAR
    {0xc1,         np,              grp(3) | scaled | ib},
    {{0xd0, 0xd3}, np,              grp(3) | evex},
    {0xd1,         np,              scaled},
    {0xd3,         np,              scaled},
    {0xf0,         np,              evex},                  // CRC32
    {0xf1,         np | p66,        scaled},
    {{0xf0, 0xf2}, pf3,             evex},                  // INVEPT, INVVPID, INVPCID
    {{0xf4, 0xf5}, np | p66,        scaled},                // TZCNT, LZCNT
    {0xf6,         np,              grp(6) | evex},
    {0xf7,         np,              grp(7) | scaled},
    {0xf8,         p66 | pf3 | pf2, evex},                  // MOVDIR64B, ENQCMD
    {0xf9,         np,              evex},                  // MOVDIRI
    {0xfc,         any,             evex},                  // AADD, AAND, AXOR, AOR
    {0xfe,         np,              grp(8) | evex},
    {0xff,         np,              grp(9) | scaled},
};

// Maps 5 and 6 hold half-precision arithmetic.
inline constexpr row map_5[] = {
    {{0x10, 0x11}, pf3,            evex},  // VMOVSH
    {0x1d,         np | p66,       evex},  // VCVTSS2SH, VCVTPS2PHX
    {0x2a,         pf3,            evex},  // VCVTSI2SH
    {{0x2c, 0x2d}, pf3,            evex},  // VCVTSH2SI
    {{0x2e, 0x2f}, np,             evex},  // VUCOMISH, VCOMISH
    {0x51,         np | pf3,       evex},  // VSQRTPH
    {{0x58, 0x59}, np | pf3,       evex},  // VADDPH, VMULPH
    {0x5a,         any,            evex},  // VCVTPH2PD
    {0x5b,         np | p66 | pf3, evex},  // VCVTDQ2PH
    {{0x5c, 0x5f}, np | pf3,       evex},  // VSUBPH .. VMAXPH
    {0x6e,         p66,            evex},  // VMOVW
    {{0x78, 0x79}, np | p66 | pf3, evex},  // VCVTPH2UDQ
    {0x7a,         p66 | pf2,      evex},  // VCVTTPH2QQ, VCVTUDQ2PH
    {0x7b,         p66 | pf3,      evex},  // VCVTPH2QQ, VCVTUSI2SH
    {0x7c,         np | p66,       evex},  // VCVTTPH2UW
    {0x7d,         any,            evex},  // VCVTPH2UW
    {0x7e,         p66,            evex},  // VMOVW
};

inline constexpr row map_6[] = {
    {0x13,         np | p66,  evex},  // VCVTSH2SS, VCVTPH2PSX
    {{0x2c, 0x2d}, p66,       evex},  // VSCALEFPH
    {{0x42, 0x43}, p66,       evex},  // VGETEXPPH
    {{0x4c, 0x4f}, p66,       evex},  // VRCPPH, VRSQRTPH
    {{0x56, 0x57}, pf3 | pf2, evex},  // VFMADDCPH
    {{0x96, 0x9f}, p66,       evex},  // FMA, order 132
    {{0xa6, 0xaf}, p66,       evex},  // FMA, order 213
    {{0xb6, 0xbf}, p66,       evex},  // FMA, order 231
    {{0xd6, 0xd7}, pf3 | pf2, evex},  // VFMULCPH
};

inline constexpr row map_7[] = {
    {0xf6, pf3 | pf2, vex | id},  // WRMSRNS, RDMSR
    {0xf8, pf3 | pf2, vex | id},  // UWRMSR, URDMSR
};

inline constexpr row xop_map_8[] = {
    {{0x85, 0x87}, np, xop | ib},  // VPMACSS
    {{0x8e, 0x8f}, np, xop | ib},
    {{0x95, 0x97}, np, xop | ib},  // VPMACS
    {{0x9e, 0x9f}, np, xop | ib},
    {{0xa2, 0xa3}, np, xop | ib},  // VPCMOV, VPPERM
    {0xa6,         np, xop | ib},  // VPMADCSSWD
    {0xb6,         np, xop | ib},  // VPMADCSWD
    {{0xc0, 0xc3}, np, xop | ib},  // VPROT
    {{0xcc, 0xcf}, np, xop | ib},  // VPCOM
    {{0xec, 0xef}, np, xop | ib},  // VPCOMU
};

inline constexpr row xop_map_9[] = {
    {0x01,         np, grp(28) | xop},
    {0x02,         np, grp(29) | xop},
    {0x12,         np, grp(30) | xop},
    {{0x80, 0x83}, np, xop},            // VFRCZ
    {{0x90, 0x9b}, np, xop},            // VPROT, VPSHL, VPSHA
    {{0xc1, 0xc3}, np, xop},            // VPHADD
    {{0xc6, 0xc7}, np, xop},
    {0xcb,         np, xop},
    {{0xd1, 0xd3}, np, xop},            // VPHADDU
    {{0xd6, 0xd7}, np, xop},
    {0xdb,         np, xop},
    {{0xe1, 0xe3}, np, xop},            // VPHSUB
};

inline constexpr row xop_map_a[] = {
    {0x10, np, xop | id},       // BEXTR
    {0x12, np, grp(31) | xop},
};

inline constexpr numbered_rows maps[] = {
    {1, map_0f}, {2, map_0f38}, {3, map_0f3a}, {4, map_4}, {5, map_5}, {6, map_6}, {7, map_7},
    {8, xop_map_8}, {9, xop_map_9}, {10, xop_map_a},
};

// A member has its opcode's attributes as well. Groups whose members add nothing have no rows.
inline constexpr row group_4[] = {
    {0, np, modrm | ib},  // MOV
    {7, np, ib},          // XABORT
};
inline constexpr row group_5[] = {
    {0, np, modrm | iz},  // MOV
    {7, np, iz},          // XBEGIN
};
inline constexpr row group_6[] = {
    {{0, 1}, np, modrm | ib},  // TEST
    {{2, 7}, np, modrm},       // NOT .. IDIV
};
inline constexpr row group_7[] = {
    {{0, 1}, np, modrm | iz},  // TEST
    {{2, 7}, np, modrm},       // NOT .. IDIV
};
inline constexpr row group_8[] = {
    {{0, 1}, np, modrm},  // INC, DEC
};
inline constexpr row group_9[] = {
    {{0, 1}, np, modrm},              // INC, DEC
    {2,      np, modrm | forced_64},  // CALL
    {3,      np, modrm},              // CALL far
    {4,      np, modrm | forced_64},  // JMP
    {5,      np, modrm},              // JMP far
    {6,      np, modrm | forced_64},  // PUSH
};
inline constexpr row group_10[] = {
    {{0, 5}, np,  modrm},  // SLDT .. VERW
    {6,      pf2, modrm},  // LKGS
};
inline constexpr row group_11[] = {
    {{0, 4}, np,  modrm},  // SGDT .. SMSW
    {5,      pf3, modrm},  // RSTORSSP
    {{6, 7}, np,  modrm},  // LMSW, INVLPG, RDTSCP
};
inline constexpr row group_13[] = {
    {{0, 3}, np, modrm},  // PREFETCH
    {{6, 7}, np, modrm},  // PREFETCHIT
};
inline constexpr row group_14[] = {
    {0, np, modrm},  // CLDEMOTE
};
inline constexpr row group_15[] = {
    {1, pf3, modrm},  // RDSSP
    {7, pf3, modrm},  // ENDBR
};
inline constexpr row group_16[] = {
    {2, np,  modrm},  // MMX
    {2, p66, sse},    // PSRLW
    {4, np,  modrm},  // MMX
    {4, p66, sse},    // PSRAW
    {6, np,  modrm},  // MMX
    {6, p66, sse},    // PSLLW
};
inline constexpr row group_17[] = {
    {{0, 1}, p66, evex},   // VPRORD, VPROLD
    {2,      np,  modrm},  // MMX
    {2,      p66, sse},    // PSRLD
    {4,      np,  modrm},  // MMX
    {4,      p66, sse},    // PSRAD
    {6,      np,  modrm},  // MMX
    {6,      p66, sse},    // PSLLD
};
inline constexpr row group_18[] = {
    {2,      np,  modrm},  // MMX
    {{2, 3}, p66, sse},    // PSRLQ, PSRLDQ
    {6,      np,  modrm},  // MMX
    {{6, 7}, p66, sse},    // PSLLQ, PSLLDQ
};
inline constexpr row group_21[] = {
    {{0, 1}, np,       modrm},  // FXSAVE, FXRSTOR
    {{0, 3}, pf3,      modrm},  // RDFSBASE .. WRGSBASE
    {{2, 3}, np,       sse},    // LDMXCSR, STMXCSR
    {{4, 5}, np | pf3, modrm},  // XSAVE, PTWRITE, XRSTOR, INCSSP
    {6,      any,      modrm},  // XSAVEOPT, CLWB, UMONITOR, UMWAIT
    {7,      np | p66, modrm},  // CLFLUSH, CLFLUSHOPT
};
inline constexpr row group_24[] = {
    {1,      np,             modrm},  // CMPXCHG8B
    {{3, 5}, np,             modrm},  // XRSTORS, XSAVEC, XSAVES
    {{6, 7}, np | p66 | pf3, modrm},  // VMPTRLD, RDRAND, VMPTRST, RDSEED
};
inline constexpr row group_25[] = {
    {{1, 2}, p66, evex},  // VGATHERPF, doubleword indices
    {{5, 6}, p66, evex},  // VSCATTERPF
};
inline constexpr row group_26[] = {
    {{1, 2}, p66, evex},  // VGATHERPF, quadword indices
    {{5, 6}, p66, evex},  // VSCATTERPF
};
inline constexpr row group_27[] = {
    {{1, 3}, np, vex},  // BLSR, BLSMSK, BLSI
};
inline constexpr row group_28[] = {
    {{1, 7}, np, xop},  // BLCFILL .. T1MSKC
};
inline constexpr row group_29[] = {
    {1, np, xop},  // BLCMSK
    {6, np, xop},  // BLCI
};
inline constexpr row group_30[] = {
    {{0, 1}, np, xop},  // LLWPCB, SLWPCB
};
inline constexpr row group_31[] = {
    {{0, 1}, np, xop | id},  // LWPINS, LWPVAL
};

inline constexpr numbered_rows groups[] = {
    {4, group_4}, {5, group_5}, {6, group_6}, {7, group_7}, {8, group_8},
    {9, group_9}, {10, group_10}, {11, group_11}, {13, group_13}, {14, group_14},
    {15, group_15}, {16, group_16}, {17, group_17}, {18, group_18}, {21, group_21},
    {24, group_24}, {25, group_25}, {26, group_26}, {27, group_27}, {28, group_28},
    {29, group_29}, {30, group_30}, {31, group_31},
};
// clang-format on

}  // namespace opcode_maps
