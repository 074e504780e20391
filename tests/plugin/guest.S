# A bare-metal guest for the plug-in tests: a load and a store to a plug-in
# device mapped at 0x300000, then two attn instructions with the 15-bit
# values 0x2A5 and 0x7FFF. Loaded at real address 0 and entered at 0x1000.
# Results are left in registers:
#   r20  the word the device answered
#   r27  1 when the guest reached its end

        .text
        .org 0x1000
main:
        lis     5, 0x30
        lwz     20, 4(5)
        li      6, 0x77
        stb     6, 9(5)
        .long   0x00000200 | (0x2A5 << 11)      # attn
        .long   0x00000200 | (0x7FFF << 11)     # attn
        li      27, 1
done:
        b       done
