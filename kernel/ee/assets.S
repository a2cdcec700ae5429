# The demo's built-in assets as read-only data in the image, and the slots
# of assets/assets.h pointing at them (the host build makes the same
# symbols with corvane_embed, assets/CMakeLists.txt). The files are found
# through the assembler's include path (the assets/ folder).

.macro asset slot, file, alignment
	.section .rodata.assets, "a"
	.balign \alignment
	.globl \slot\()_embedded
	.type \slot\()_embedded, @object
\slot\()_embedded:
	.incbin "\file"
.L\slot\()_end:
	.size \slot\()_embedded, .L\slot\()_end - \slot\()_embedded
	.balign \alignment, 0

	.data
	.balign 4
	.globl \slot
	.type \slot, @object
\slot:
	.word \slot\()_embedded
	.size \slot, 4
	.globl \slot\()_size
	.type \slot\()_size, @object
\slot\()_size:
	.word .L\slot\()_end - \slot\()_embedded
	.size \slot\()_size, 4
.endm

	asset scene_3ds, "scene.3ds", 16
	asset demo_mod, "demo.mod", 16
	asset banner_iif, "banner.iif", 128
	asset flash_iif, "flash.iif", 128
